#!/usr/bin/env python3
# peer_compare.py -- renders every corpus module with xm2wav and with openmpt123 and checks that they sound
# alike: loudness envelopes, log spectra and one-pass lengths, against fixed targets, with a table per module
# format. The behaviour-test modules of the formats beyond XM are also rendered by xmp, measured the same way.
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
    return next(f for f in FORMATS if folder in f.real or folder == f.behaviour)


def corpus_modules(corpus, only):
    """(folder, path) of every module of the compared folders, by format."""
    modules = []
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
    """Renders one module with both players (and xmp where asked) and measures the pairs. Each renders one
    whole pass: its first 60 s are what `xm2wav --seconds 60` gives, its length is the one-pass length, and a
    song shorter than 60 s is compared as it ends rather than played on past its end."""
    import peer_metrics
    folder, path, xm2wav, playback, openmpt, xmp = job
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
        return row
    except peer_metrics.WavError as error:
        row["error"] = str(error)
        return row
    finally:
        shutil.rmtree(work, ignore_errors=True)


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
          f" {'diff':>7}" + (f" {'xmp env':>8} {'xmp spec':>8}" if fmt.with_xmp else ""))
    for row in rows:
        if row["error"]:
            print(f"{row['set']:<8} {row['name']:<40} FAILED: {row['error']}")
            continue
        diff = row["len_ours"] - row["len_peer"]
        threshold = REAL_ENV_THRESHOLD if row["set"] in REAL_SETS else FT2_ENV_THRESHOLD
        marks = ("" if row["env"] >= threshold else " env") + ("" if length_ok(row) else " len")
        beside = f" {row['xmp_env']:8.3f} {row['xmp_spectral']:8.3f}" if "xmp_env" in row else ""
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
    """(description, passed) for each target: per format, its real songs' and its behaviour modules'."""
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
    modules = corpus_modules(args.corpus, args.modules)
    if not modules:
        print("peer_compare: no modules to compare", file=sys.stderr)
        return 1
    jobs = worker_count(args.jobs)
    started = time.monotonic()
    work = [(folder, path, os.path.abspath(args.xm2wav), playback_arguments(format_of(folder), modes), openmpt,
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
    print(f"\n{len(rows)} modules in {time.monotonic() - started:.1f} s with {jobs} workers (rendering: xm2wav "
          f"{sum(r.get('ours_s', 0) for r in rows):.1f} s, openmpt123 {sum(r.get('peer_s', 0) for r in rows):.1f} s, "
          f"xmp {sum(r.get('xmp_s', 0) for r in rows):.1f} s)")
    results = target_results(rows)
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
