#!/usr/bin/env python3
# peer_compare.py -- renders every corpus module with xm2wav and with openmpt123 and checks that they sound
# alike: loudness envelopes, log spectra and one-pass lengths, against fixed targets, with a table per module
# format (the behaviour-test modules of the formats beyond XM also rendered by xmp, measured the same way); and,
# against FastTracker 2.09's own render (ft2judge), a null test of xm2wav's ft2 mode beside openmpt123's.
import argparse
import concurrent.futures
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SKIP = 77


class Format:
    """One module format of the comparison: its corpus folders of real songs and of behaviour-test modules,
    its file extension, the playback mode xm2wav is asked for (None: the format's own) and whether xmp is
    measured beside openmpt123 on its behaviour modules."""

    def __init__(self, name, real, behaviour, extension, playback, with_xmp):
        self.name, self.real, self.behaviour = name, real, behaviour
        self.extension, self.playback, self.with_xmp = extension, playback, with_xmp


# The formats compared: one row each.
FORMATS = (
    Format("XM", ("real", "real2"), "ft2", ".xm", "ft2", False),
    Format("MOD", ("mod",), "pt", ".mod", None, True),
    Format("S3M", ("s3m",), "st3", ".s3m", None, True),
    Format("IT", ("it",), "it-tests", ".it", None, True),
)
SETS = tuple(folder for f in FORMATS for folder in f.real + (f.behaviour,))
REAL_SETS = tuple(folder for f in FORMATS for folder in f.real)
XMP_OPTIONS = ["-q", "--nocmd", "--norc", "-i", "linear", "-f", "44100"]
COMPARED_SECONDS = 60.0
LENGTH_TOLERANCE_SECONDS = 1.0
RENDER_TIMEOUT_SECONDS = 300
OPENMPT_OPTIONS = ["--render", "--samplerate", "44100", "--channels", "2", "--no-float", "--dither", "0",
                   "--filter", "2", "--repeat", "0", "--force", "--quiet"]

# The targets that target_results checks.
REAL_ENV_THRESHOLD = 0.95
REAL_ENV_SHARE = 0.95
REAL_SPECTRAL_MEDIAN = 0.975
REAL_LENGTH_SHARE = 0.90
FT2_ENV_THRESHOLD = 0.95
FT2_ENV_COUNT = 100
FT2_SPECTRAL_MEDIAN = 0.95
# Against ft2judge: the real songs and the intro's module, and the ft2/ modules.
JUDGE_SETS = ("real", "real2", "intro")
JUDGE_SECONDS = 60
JUDGE_REAL_RESID_MEDIAN = -40.0
JUDGE_REAL_RESID_WORST = -25.0
JUDGE_FT2_ENV_THRESHOLD = 0.95
JUDGE_FT2_ENV_COUNT = 110
JUDGE_FT2_RESID_MEDIAN = -20.0


def parse_args():
    parser = argparse.ArgumentParser(
        description="Renders the corpus modules (" + ", ".join(f + "/" for f in SETS) + ") with xm2wav and with "
                    "openmpt123 (and the behaviour modules beyond XM with xmp), compares the first 60 s of each "
                    "pair, prints a table per format and checks the targets. "
                    f"Exits {SKIP} (skipped) when openmpt123 or numpy is missing.")
    parser.add_argument("--xm2wav", required=True, help="the xm2wav program to test")
    parser.add_argument("--corpus", required=True, help="the corpus folder holding " + ", ".join(SETS))
    parser.add_argument("--openmpt", default="openmpt123", help="the peer player (default: openmpt123)")
    parser.add_argument("--xmp", default="xmp", help="the second peer, measured on behaviour modules (default: xmp)")
    parser.add_argument("--judge", help="ft2judge, FastTracker 2.09's own render (default: the corpus's "
                        "../tools/ft2judge/ft2judge)")
    parser.add_argument("--intro-module", help="the intro's own module, compared with the real songs")
    parser.add_argument("--jobs", type=int, default=0,
                        help="parallel workers (default: $JOBS, else the number of cores)")
    parser.add_argument("--worst", type=int, default=10, help="how many worst modules to list (10)")
    parser.add_argument("modules", nargs="*", help="compare only these modules (names or paths); the "
                        "targets are then only reported, not checked")
    return parser.parse_args()


def worker_count(requested):
    if requested > 0:
        return requested
    try:
        from_env = int(os.environ.get("JOBS", "0"))
    except ValueError:
        from_env = 0
    return from_env if from_env > 0 else len(os.sched_getaffinity(0))


def has_playback_option(xm2wav):
    """Whether this xm2wav has playback modes (`--playback`)."""
    help_text = subprocess.run([xm2wav, "--help"], capture_output=True, text=True, timeout=30)
    return "--playback" in help_text.stdout + help_text.stderr


def playback_arguments(fmt, modes):
    """xm2wav's arguments for a format: its row's mode when xm2wav has modes, else none."""
    return ["--playback", fmt.playback] if modes and fmt.playback else []


def format_of(folder):
    """The format of a corpus folder (the intro's own module is an XM)."""
    return next((f for f in FORMATS if folder in f.real or folder == f.behaviour), FORMATS[0])


def corpus_modules(corpus, only, intro_module=None):
    """(folder, path) of the intro's module and of every module of the compared folders, by format."""
    modules = [("intro", intro_module)] if intro_module else []
    for f in FORMATS:
        for folder in f.real + (f.behaviour,):
            path = os.path.join(corpus, folder)
            if not os.path.isdir(path):
                raise SystemExit(f"peer_compare: corpus folder {path} is missing")
            for name in sorted(os.listdir(path)):
                if name.lower().endswith(f.extension):
                    modules.append((folder, os.path.join(path, name)))
    if only:
        wanted = {os.path.splitext(os.path.basename(m))[0] for m in only}
        modules = [m for m in modules if os.path.splitext(os.path.basename(m[1]))[0] in wanted]
    return modules


def run(command, cwd=None):
    """None when the command succeeded, else one line saying how it failed."""
    try:
        done = subprocess.run(command, cwd=cwd, capture_output=True, text=True, errors="replace",
                              timeout=RENDER_TIMEOUT_SECONDS)
    except subprocess.TimeoutExpired:
        return f"timed out after {RENDER_TIMEOUT_SECONDS} s"
    if done.returncode != 0:
        lines = (done.stderr.strip() or done.stdout.strip() or "no output").splitlines()
        return f"exit {done.returncode}: {lines[-1][:120]}"
    return None


def compare_module(job):
    """Renders one module with both players (and xmp, and the judge, where asked) and measures the pairs.
    Each renders one whole pass: its first 60 s are what `xm2wav --seconds 60` gives, its length is the
    one-pass length, and a song shorter than 60 s is compared as it ends rather than played on past its end."""
    import peer_metrics
    folder, path, xm2wav, playback, openmpt, judge, xmp = job
    name = os.path.splitext(os.path.basename(path))[0]
    row = {"set": folder, "name": name, "error": None}
    work = tempfile.mkdtemp(prefix="peer_")
    try:
        ours_wav = os.path.join(work, "ours.wav")
        # openmpt123 writes its render beside the module it is given: give it a link in the work folder.
        link = os.path.join(work, "peer" + os.path.splitext(path)[1].lower())
        os.symlink(os.path.abspath(path), link)
        started = time.monotonic()
        failure = run([xm2wav, "-q"] + playback + [path, ours_wav])
        row["ours_s"] = time.monotonic() - started
        if failure:
            row["error"] = "xm2wav " + failure
            return row
        started = time.monotonic()
        failure = run([openmpt] + OPENMPT_OPTIONS + [link], cwd=work)
        row["peer_s"] = time.monotonic() - started
        if failure or not os.path.exists(link + ".wav"):
            row["error"] = "openmpt123 " + (failure or "wrote no file")
            return row
        limit = int(round(COMPARED_SECONDS * peer_metrics.RATE))
        ours, ours_frames, ours_rate = peer_metrics.read_wav(ours_wav, limit)
        peer, peer_frames, peer_rate = peer_metrics.read_wav(link + ".wav", limit)
        if ours_rate != peer_metrics.RATE or peer_rate != peer_metrics.RATE:
            row["error"] = f"unexpected rates {ours_rate} / {peer_rate}"
            return row
        row.update(peer_metrics.compare(ours, peer))
        row["len_ours"] = ours_frames / ours_rate
        row["len_peer"] = peer_frames / peer_rate
        if xmp:
            xmp_wav = os.path.join(work, "xmp.wav")
            started = time.monotonic()
            failure = run([xmp] + XMP_OPTIONS + ["-o", xmp_wav, os.path.abspath(path)], cwd=work)
            row["xmp_s"] = time.monotonic() - started
            row["xmp_env"] = row["xmp_spectral"] = 0.0  # xmp failing or writing nothing counts as unlike
            if not failure and os.path.exists(xmp_wav):
                other, frames, _ = peer_metrics.read_wav(xmp_wav, limit)
                if frames > 0:
                    measured = peer_metrics.compare(other, peer)
                    row["xmp_env"], row["xmp_spectral"] = measured["env"], measured["spectral"]
        if judge:
            judged = against_judge(path, xm2wav, judge, peer, work)
            if isinstance(judged, str):
                row["error"] = judged
            else:
                row.update(judged)
        return row
    except peer_metrics.WavError as error:
        row["error"] = str(error)
        return row
    finally:
        shutil.rmtree(work, ignore_errors=True)


def against_judge(path, xm2wav, judge, peer, work):
    """xm2wav's ft2 mode at FT2's level and openmpt123's one pass (silence after it) against ft2judge over
    the first 60 s, or over the judge's render where it stops sooner (it ends at the end of the order
    list and does not follow a jump back, so ours renders 60 s and is cut to the judge's length):
    resid (null test, dB) and env for ours, resid for openmpt123. A string says what failed."""
    import numpy as np
    import peer_metrics
    ours_wav = os.path.join(work, "ours60.wav")
    judge_wav = os.path.join(work, "judge.wav")
    started = time.monotonic()
    failure = run([xm2wav, "-q", "--playback", "ft2", "--ft2-level", "--seconds", str(JUDGE_SECONDS), path, ours_wav])
    if failure:
        return "xm2wav --ft2-level " + failure
    ours_s = time.monotonic() - started
    started = time.monotonic()
    failure = run([judge, path, judge_wav, str(JUDGE_SECONDS)])
    if failure or not os.path.exists(judge_wav):
        return "ft2judge " + (failure or "wrote no file")
    judge_s = time.monotonic() - started
    limit = int(round(JUDGE_SECONDS * peer_metrics.RATE))
    ours, _, _ = peer_metrics.read_wav(ours_wav, limit)
    reference, frames, rate = peer_metrics.read_wav(judge_wav, limit)
    if rate != peer_metrics.RATE:
        return f"ft2judge wrote {rate} Hz"
    n = min(frames, limit)
    ours, reference = ours[:n], reference[:n]
    peer = np.pad(peer[:n], ((0, max(0, n - len(peer))), (0, 0))) if n else peer[:0]
    return {"judge_resid": peer_metrics.residual_db(ours, reference),
            "judge_env": peer_metrics.envelope_correlation(ours, reference)[0] if n else 1.0,
            "judge_peer_resid": peer_metrics.residual_db(peer, reference),
            "judge_len": n / rate, "ours60_s": ours_s, "judge_s": judge_s}


def length_ok(row):
    return row["error"] is None and abs(row["len_ours"] - row["len_peer"]) <= LENGTH_TOLERANCE_SECONDS


def env_of(row):
    return row["env"] if row["error"] is None else 0.0


def spectral_of(row):
    return row["spectral"] if row["error"] is None else 0.0


def print_table(rows, fmt, header):
    print(f"\n{fmt.name}: xm2wav in {header} vs openmpt123 --filter 2, first {COMPARED_SECONDS:.0f} s"
          + (" (xmp -i linear against openmpt123 beside it on the behaviour modules)" if fmt.with_xmp else ""))
    print(f"{'set':<8} {'module':<40} {'env':>6} {'shift':>7} {'spectral':>8} {'len ours':>9} {'len peer':>9}"
          f" {'diff':>7}" + (f" {'xmp env':>8} {'xmp spectral':>12}" if fmt.with_xmp else ""))
    for row in rows:
        if row["error"]:
            print(f"{row['set']:<8} {row['name']:<40} FAILED: {row['error']}")
            continue
        diff = row["len_ours"] - row["len_peer"]
        threshold = REAL_ENV_THRESHOLD if row["set"] in REAL_SETS else FT2_ENV_THRESHOLD
        marks = ("" if row["env"] >= threshold else " env") + ("" if length_ok(row) else " len")
        beside = f" {row['xmp_env']:8.3f} {row['xmp_spectral']:12.3f}" if "xmp_env" in row else ""
        print(f"{row['set']:<8} {row['name']:<40} {row['env']:6.3f} {row['shift_ms']:5.0f}ms {row['spectral']:8.3f}"
              f" {row['len_ours']:9.1f} {row['len_peer']:9.1f} {diff:+7.1f}{beside}{'  <' + marks if marks else ''}")


def print_worst(rows, count):
    if not rows or count <= 0:
        return
    print(f"\nworst {min(count, len(rows))} by envelope correlation:")
    for row in sorted(rows, key=env_of)[:count]:
        print(f"  {row['set']}/{row['name']}: env {env_of(row):.3f}, spectral {spectral_of(row):.3f}"
              + (f" ({row['error']})" if row["error"] else ""))
    print(f"worst {min(count, len(rows))} by spectral similarity:")
    for row in sorted(rows, key=spectral_of)[:count]:
        print(f"  {row['set']}/{row['name']}: spectral {spectral_of(row):.3f}, env {env_of(row):.3f}"
              + (f" ({row['error']})" if row["error"] else ""))


def judged(rows, sets):
    return [r for r in rows if r["set"] in sets]


def resid_of(row, key="judge_resid"):
    """A row's resid; a module that could not be compared counts as 0 dB (nothing in common)."""
    return row[key] if row["error"] is None and key in row else 0.0


def show_db(value):
    return f"{value:7.1f}" if value != float("-inf") else "   -inf"


def print_judge_table(rows):
    print(f"\nagainst FastTracker 2.09's own render (ft2judge), first {JUDGE_SECONDS} s or as long as it plays: "
          "resid = the judge's power left after subtracting the render at its best lag (within 200 ms) and "
          "gain, dB; ours = xm2wav --playback ft2 --ft2-level, openmpt = openmpt123's one pass; env = ours' "
          "loudness envelope correlation with the judge's; < marks a miss")
    print(f"{'set':<6} {'module':<32} {'resid':>7} {'openmpt':>7} {'env':>6} {'len':>6}")
    for row in rows:
        if row["error"]:
            print(f"{row['set']:<6} {row['name']:<32} FAILED: {row['error']}")
            continue
        if "judge_resid" not in row:
            continue
        miss = (row["set"] in JUDGE_SETS and row["judge_resid"] > JUDGE_REAL_RESID_WORST) or (
            row["set"] == "ft2" and row["judge_env"] < JUDGE_FT2_ENV_THRESHOLD)
        print(f"{row['set']:<6} {row['name']:<32} {show_db(row['judge_resid'])} {show_db(row['judge_peer_resid'])}"
              f" {row['judge_env']:6.3f} {row['judge_len']:6.1f}{'  <' if miss else ''}")


def judge_target_results(rows):
    """(description, passed) for each target against the judge."""
    real = judged(rows, JUDGE_SETS)
    ft2 = judged(rows, ("ft2",))
    results = []
    if real:
        median = statistics.median(resid_of(r) for r in real)
        peer_median = statistics.median(resid_of(r, "judge_peer_resid") for r in real)
        worst = max(resid_of(r) for r in real)
        results += [
            (f"against the judge, real songs and the intro's module: median resid {median:.1f} dB (openmpt123 "
             f"{peer_median:.1f}), wanted <= {JUDGE_REAL_RESID_MEDIAN:.0f}", median <= JUDGE_REAL_RESID_MEDIAN),
            (f"against the judge, real songs and the intro's module: worst resid {worst:.1f} dB, wanted <= "
             f"{JUDGE_REAL_RESID_WORST:.0f}", worst <= JUDGE_REAL_RESID_WORST),
        ]
    if ft2:
        good_env = sum(r["error"] is None and r.get("judge_env", 0.0) >= JUDGE_FT2_ENV_THRESHOLD for r in ft2)
        median = statistics.median(resid_of(r) for r in ft2)
        peer_median = statistics.median(resid_of(r, "judge_peer_resid") for r in ft2)
        results += [
            (f"against the judge, ft2/ modules: env >= {JUDGE_FT2_ENV_THRESHOLD} on {good_env}/{len(ft2)}, wanted "
             f">= {JUDGE_FT2_ENV_COUNT}", good_env >= JUDGE_FT2_ENV_COUNT),
            (f"against the judge, ft2/ modules: median resid {median:.1f} dB (openmpt123 {peer_median:.1f}), "
             f"wanted <= {JUDGE_FT2_RESID_MEDIAN:.0f}", median <= JUDGE_FT2_RESID_MEDIAN),
        ]
    return results


def real_targets(label, real):
    good_env = sum(env_of(r) >= REAL_ENV_THRESHOLD for r in real)
    median_spectral = statistics.median(spectral_of(r) for r in real)
    good_len = sum(length_ok(r) for r in real)
    return [
        (f"{label} real songs: env >= {REAL_ENV_THRESHOLD} on {good_env}/{len(real)}"
         f" ({100 * good_env / len(real):.1f}%), wanted >= {100 * REAL_ENV_SHARE:.0f}%",
         good_env >= REAL_ENV_SHARE * len(real)),
        (f"{label} real songs: median spectral similarity {median_spectral:.3f}, wanted >= {REAL_SPECTRAL_MEDIAN}",
         median_spectral >= REAL_SPECTRAL_MEDIAN),
        (f"{label} real songs: one-pass length within {LENGTH_TOLERANCE_SECONDS:.0f} s on {good_len}/{len(real)}"
         f" ({100 * good_len / len(real):.1f}%), wanted >= {100 * REAL_LENGTH_SHARE:.0f}%",
         good_len >= REAL_LENGTH_SHARE * len(real)),
    ]


def target_results(rows):
    """(description, passed) for each target: per format, its real songs' and its behaviour modules' (the
    ft2/ modules' texts start with "ft2/")."""
    results = []
    for fmt in FORMATS:
        real = [r for r in rows if r["set"] in fmt.real]
        tests = [r for r in rows if r["set"] == fmt.behaviour]
        if real:
            results += real_targets(fmt.name, real)
        if not tests:
            continue
        good_env = sum(env_of(r) >= FT2_ENV_THRESHOLD for r in tests)
        if not fmt.with_xmp:
            median_spectral = statistics.median(spectral_of(r) for r in tests)
            results += [
                (f"{fmt.behaviour}/ modules: env >= {FT2_ENV_THRESHOLD} on {good_env}/{len(tests)}, wanted >= "
                 f"{FT2_ENV_COUNT}", good_env >= FT2_ENV_COUNT),
                (f"{fmt.behaviour}/ modules: median spectral similarity {median_spectral:.3f}, wanted >= "
                 f"{FT2_SPECTRAL_MEDIAN}", median_spectral >= FT2_SPECTRAL_MEDIAN),
            ]
            continue
        xmp_env = sum(r.get("xmp_env", 0.0) >= FT2_ENV_THRESHOLD for r in tests)
        results.append((f"{fmt.behaviour}/ modules: env >= {FT2_ENV_THRESHOLD} on {good_env}/{len(tests)}, "
                        f"xmp -i linear {xmp_env}/{len(tests)}, wanted more than xmp", good_env > xmp_env))
    return results


def main():
    args = parse_args()
    try:
        import peer_metrics  # noqa: F401  (needs numpy; the workers use it)
    except ImportError:
        print(f"peer comparison SKIPPED: {sys.executable} has no numpy (scripts/setup.sh installs python3-numpy)")
        return SKIP
    openmpt = shutil.which(args.openmpt)
    if not openmpt:
        print(f"peer comparison SKIPPED: {args.openmpt} not found (scripts/setup.sh installs openmpt123)")
        return SKIP
    if not os.access(args.xm2wav, os.X_OK):
        print(f"peer_compare: {args.xm2wav} is not an executable program", file=sys.stderr)
        return 1
    modes = has_playback_option(args.xm2wav)
    xmp = shutil.which(args.xmp)
    if not xmp:
        print(f"peer comparison SKIPPED: {args.xmp} not found (scripts/setup.sh installs xmp)")
        return SKIP
    judge = args.judge or os.path.join(args.corpus, os.pardir, "tools", "ft2judge", "ft2judge")
    if not os.access(judge, os.X_OK) or "--ft2-level" not in subprocess.run(
            [args.xm2wav, "--help"], capture_output=True, text=True, timeout=30).stdout:
        print(f"judge comparison SKIPPED: no ft2judge at {judge}, or an xm2wav without --ft2-level")
        judge = None
    else:
        judge = os.path.abspath(judge)
    modules = corpus_modules(args.corpus, args.modules, args.intro_module)
    if not modules:
        print("peer_compare: no modules to compare", file=sys.stderr)
        return 1
    jobs = worker_count(args.jobs)
    started = time.monotonic()
    # The judge is FastTracker 2's: it hears the XM modules; xmp the behaviour modules of the other formats.
    work = [(folder, path, os.path.abspath(args.xm2wav), playback_arguments(format_of(folder), modes), openmpt,
             judge if format_of(folder) is FORMATS[0] else None,
             xmp if format_of(folder).with_xmp and folder == format_of(folder).behaviour else None)
            for folder, path in modules]
    rows = []
    progress = sys.stderr.isatty()
    with concurrent.futures.ProcessPoolExecutor(max_workers=jobs) as pool:
        for row in pool.map(compare_module, work):
            rows.append(row)
            if progress:
                print(f"\r{len(rows)}/{len(work)} compared", end="", file=sys.stderr, flush=True)
    if progress:
        print(file=sys.stderr)
    print("env = correlation of 50 ms RMS loudness envelopes at the best shift within +-200 ms (shift: how "
          "much later openmpt123 is); spectral = mean cosine of 2048-point log spectra at that shift; "
          "len = one pass in s (openmpt123's renders run on 0.1 s past the end of its pass); < marks a miss")
    for fmt in FORMATS:
        mine = [r for r in rows if format_of(r["set"]) is fmt]
        if not mine:
            continue
        mode = (f"{fmt.playback} mode (--playback {fmt.playback})" if fmt.playback else "its own mode") \
            if modes else "intro mode (no --playback)"
        print_table(mine, fmt, mode)
        print_worst(mine, args.worst)
    if judge:
        print_judge_table(rows)
    print(f"\n{len(rows)} modules in {time.monotonic() - started:.1f} s with {jobs} workers (rendering: xm2wav "
          f"{sum(r.get('ours_s', 0) + r.get('ours60_s', 0) for r in rows):.1f} s, openmpt123 "
          f"{sum(r.get('peer_s', 0) for r in rows):.1f} s, ft2judge {sum(r.get('judge_s', 0) for r in rows):.1f} s, "
          f"xmp {sum(r.get('xmp_s', 0) for r in rows):.1f} s)")
    results = target_results([r for r in rows if r["set"] in SETS])
    if judge:
        # FastTracker 2's own render is the ft2/ modules' reference: openmpt123's figures there are
        # shown, the judge's targets checked (openmpt123 plays several of those behaviours otherwise,
        # and the finetunes of files OpenMPT saved before 1.22.07.19 in full).
        for text, passed in results:
            if text.startswith("ft2/"):
                print(f"{'info' if passed else 'INFO'}  {text} (openmpt123; not checked beside the judge)")
        results = [(text, passed) for text, passed in results if not text.startswith("ft2/")]
        results += judge_target_results(rows)
    for text, passed in results:
        print(f"{'PASS' if passed else 'FAIL'}  {text}")
    if args.modules:
        print("(a chosen subset: the targets are reported, not checked)")
        return 0 if all(r["error"] is None for r in rows) else 1
    failed = [text for text, passed in results if not passed]
    if failed or any(r["error"] for r in rows):
        print(f"peer comparison FAILED: {len(failed)} of {len(results)} targets missed"
              + (", and some modules could not be compared" if any(r["error"] for r in rows) else ""))
        return 1
    print("peer comparison passed: every target met")
    return 0


if __name__ == "__main__":
    sys.exit(main())
