#!/usr/bin/env python3
# peer_compare_it.py -- the IT modules of the corpus (it/: real songs, it-tests/: behaviour tests) rendered
# with xm2wav in its it mode and with openmpt123, measured as peer_compare.py measures the XM modules; xmp
# renders the behaviour tests too and is measured the same way beside it. Checks the IT targets.
import argparse
import concurrent.futures
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import peer_compare

SKIP = 77
REAL_SET = "it"
TEST_SET = "it-tests"
XMP_OPTIONS = ["-i", "linear", "--quiet", "--nocmd"]

# The targets that target_results checks (the real songs' as for XM).
REAL_ENV_THRESHOLD = peer_compare.REAL_ENV_THRESHOLD
REAL_ENV_SHARE = peer_compare.REAL_ENV_SHARE
REAL_SPECTRAL_MEDIAN = peer_compare.REAL_SPECTRAL_MEDIAN
REAL_LENGTH_SHARE = peer_compare.REAL_LENGTH_SHARE
TEST_ENV_THRESHOLD = 0.95


def parse_args():
    parser = argparse.ArgumentParser(
        description="Renders the corpus IT modules (it/, it-tests/) with xm2wav and openmpt123 (and the "
                    "behaviour tests with xmp), compares the first 60 s of each pair, prints a table and checks "
                    f"the targets. Exits {SKIP} (skipped) when openmpt123 or numpy is missing.")
    parser.add_argument("--xm2wav", required=True, help="the xm2wav program to test")
    parser.add_argument("--corpus", required=True, help="the corpus folder holding it/ and it-tests/")
    parser.add_argument("--openmpt", default="openmpt123", help="the peer player (default: openmpt123)")
    parser.add_argument("--xmp", default="xmp", help="the second player, measured on it-tests/ (default: xmp)")
    parser.add_argument("--jobs", type=int, default=0, help="parallel workers (default: $JOBS, else all cores)")
    parser.add_argument("--worst", type=int, default=10, help="how many worst modules to list (10)")
    parser.add_argument("modules", nargs="*", help="compare only these modules; the targets are then only "
                        "reported, not checked")
    return parser.parse_args()


def corpus_modules(corpus, only):
    modules = []
    for folder in (REAL_SET, TEST_SET):
        path = os.path.join(corpus, folder)
        if not os.path.isdir(path):
            raise SystemExit(f"peer_compare_it: corpus folder {path} is missing")
        for name in sorted(os.listdir(path)):
            if name.lower().endswith(".it"):
                modules.append((folder, os.path.join(path, name)))
    if only:
        wanted = {os.path.splitext(os.path.basename(m))[0] for m in only}
        modules = [m for m in modules if os.path.splitext(os.path.basename(m[1]))[0] in wanted]
    return modules


def measure(peer_metrics, ours_wav, peer_wav):
    limit = int(round(peer_compare.COMPARED_SECONDS * peer_metrics.RATE))
    ours, ours_frames, ours_rate = peer_metrics.read_wav(ours_wav, limit)
    peer, peer_frames, peer_rate = peer_metrics.read_wav(peer_wav, limit)
    if ours_rate != peer_metrics.RATE or peer_rate != peer_metrics.RATE:
        raise peer_metrics.WavError(f"unexpected rates {ours_rate} / {peer_rate}")
    row = peer_metrics.compare(ours, peer)
    row["len_ours"] = ours_frames / ours_rate
    row["len_peer"] = peer_frames / peer_rate
    return row


def compare_module(job):
    """One module rendered by xm2wav and openmpt123 (one pass each) and measured; for a behaviour test also
    xmp's render measured against openmpt123's the same way."""
    import peer_metrics
    folder, path, xm2wav, openmpt, xmp = job
    name = os.path.splitext(os.path.basename(path))[0]
    row = {"set": folder, "name": name, "error": None, "xmp_env": None}
    work = tempfile.mkdtemp(prefix="peer_it_")
    try:
        ours_wav = os.path.join(work, "ours.wav")
        link = os.path.join(work, "peer.it")
        os.symlink(os.path.abspath(path), link)
        started = time.monotonic()
        failure = peer_compare.run([xm2wav, "-q", path, ours_wav])
        row["ours_s"] = time.monotonic() - started
        if failure:
            row["error"] = "xm2wav " + failure
            return row
        started = time.monotonic()
        failure = peer_compare.run([openmpt] + peer_compare.OPENMPT_OPTIONS + [link], cwd=work)
        row["peer_s"] = time.monotonic() - started
        if failure or not os.path.exists(link + ".wav"):
            row["error"] = "openmpt123 " + (failure or "wrote no file")
            return row
        row.update(measure(peer_metrics, ours_wav, link + ".wav"))
        if folder == TEST_SET and xmp:
            xmp_wav = os.path.join(work, "xmp.wav")
            if peer_compare.run([xmp] + XMP_OPTIONS + ["-o", xmp_wav, path]) is None and os.path.exists(xmp_wav):
                try:
                    row["xmp_env"] = measure(peer_metrics, xmp_wav, link + ".wav")["env"]
                except (peer_metrics.WavError, ValueError):
                    row["xmp_env"] = 0.0
            else:
                row["xmp_env"] = 0.0
        return row
    except (peer_metrics.WavError, ValueError) as error:
        row["error"] = str(error)
        return row
    finally:
        shutil.rmtree(work, ignore_errors=True)


def print_table(rows):
    print(f"IT peer comparison: xm2wav in the it mode vs openmpt123 --filter 2, first "
          f"{peer_compare.COMPARED_SECONDS:.0f} s (xmp -i linear measured the same way on {TEST_SET}/)")
    print(f"{'set':<9} {'module':<36} {'env':>6} {'shift':>7} {'spectral':>8} {'len ours':>9} {'len peer':>9}"
          f" {'diff':>7} {'xmp env':>8}")
    for row in rows:
        if row["error"]:
            print(f"{row['set']:<9} {row['name']:<36} FAILED: {row['error']}")
            continue
        diff = row["len_ours"] - row["len_peer"]
        marks = ("" if row["env"] >= REAL_ENV_THRESHOLD else " env") + ("" if peer_compare.length_ok(row) else " len")
        xmp_env = f"{row['xmp_env']:8.3f}" if row["xmp_env"] is not None else " " * 8
        print(f"{row['set']:<9} {row['name']:<36} {row['env']:6.3f} {row['shift_ms']:5.0f}ms {row['spectral']:8.3f}"
              f" {row['len_ours']:9.1f} {row['len_peer']:9.1f} {diff:+7.1f} {xmp_env}{'  <' + marks if marks else ''}")


def target_results(rows):
    env_of, spectral_of = peer_compare.env_of, peer_compare.spectral_of
    real = [r for r in rows if r["set"] == REAL_SET]
    tests = [r for r in rows if r["set"] == TEST_SET]
    results = []
    if real:
        good_env = sum(env_of(r) >= REAL_ENV_THRESHOLD for r in real)
        median_spectral = statistics.median(spectral_of(r) for r in real)
        good_len = sum(peer_compare.length_ok(r) for r in real)
        results += [
            (f"IT songs: env >= {REAL_ENV_THRESHOLD} on {good_env}/{len(real)} ({100 * good_env / len(real):.1f}%),"
             f" wanted >= {100 * REAL_ENV_SHARE:.0f}%", good_env >= REAL_ENV_SHARE * len(real)),
            (f"IT songs: median spectral similarity {median_spectral:.3f}, wanted >= {REAL_SPECTRAL_MEDIAN}",
             median_spectral >= REAL_SPECTRAL_MEDIAN),
            (f"IT songs: one-pass length within {peer_compare.LENGTH_TOLERANCE_SECONDS:.0f} s on {good_len}/"
             f"{len(real)} ({100 * good_len / len(real):.1f}%), wanted >= {100 * REAL_LENGTH_SHARE:.0f}%",
             good_len >= REAL_LENGTH_SHARE * len(real)),
        ]
    if tests:
        ours = sum(env_of(r) >= TEST_ENV_THRESHOLD for r in tests)
        theirs = sum((r["xmp_env"] or 0.0) >= TEST_ENV_THRESHOLD for r in tests)
        median_spectral = statistics.median(spectral_of(r) for r in tests)
        results.append((f"{TEST_SET}/: env >= {TEST_ENV_THRESHOLD} on {ours}/{len(tests)} (xmp: {theirs}), "
                        f"median spectral {median_spectral:.3f}; wanted more than xmp", ours > theirs))
    return results


def main():
    args = parse_args()
    try:
        import peer_metrics  # noqa: F401
    except ImportError:
        print(f"IT peer comparison SKIPPED: {sys.executable} has no numpy (scripts/setup.sh installs python3-numpy)")
        return SKIP
    openmpt = shutil.which(args.openmpt)
    if not openmpt:
        print(f"IT peer comparison SKIPPED: {args.openmpt} not found (scripts/setup.sh installs openmpt123)")
        return SKIP
    xmp = shutil.which(args.xmp)
    if not xmp:
        print(f"IT peer comparison: {args.xmp} not found; the behaviour tests are measured against nothing")
    if not os.access(args.xm2wav, os.X_OK):
        print(f"peer_compare_it: {args.xm2wav} is not an executable program", file=sys.stderr)
        return 1
    modules = corpus_modules(args.corpus, args.modules)
    if not modules:
        print("peer_compare_it: no modules to compare", file=sys.stderr)
        return 1
    jobs = peer_compare.worker_count(args.jobs)
    started = time.monotonic()
    work = [(folder, path, os.path.abspath(args.xm2wav), openmpt, xmp) for folder, path in modules]
    rows = []
    progress = sys.stderr.isatty()
    with concurrent.futures.ProcessPoolExecutor(max_workers=jobs) as pool:
        for row in pool.map(compare_module, work):
            rows.append(row)
            if progress:
                print(f"\r{len(rows)}/{len(work)} compared", end="", file=sys.stderr, flush=True)
    if progress:
        print(file=sys.stderr)
    print_table(rows)
    peer_compare.print_worst(rows, args.worst)
    print(f"\n{len(rows)} modules in {time.monotonic() - started:.1f} s with {jobs} workers (rendering: xm2wav "
          f"{sum(r.get('ours_s', 0) for r in rows):.1f} s, openmpt123 {sum(r.get('peer_s', 0) for r in rows):.1f} s)")
    results = target_results(rows)
    for text, passed in results:
        print(f"{'PASS' if passed else 'FAIL'}  {text}")
    if args.modules:
        print("(a chosen subset: the targets are reported, not checked)")
        return 0 if all(r["error"] is None for r in rows) else 1
    failed = [text for text, passed in results if not passed]
    if failed or any(r["error"] for r in rows):
        print(f"IT peer comparison FAILED: {len(failed)} of {len(results)} targets missed"
              + (", and some modules could not be compared" if any(r["error"] for r in rows) else ""))
        return 1
    print("IT peer comparison passed: every target met")
    return 0


if __name__ == "__main__":
    sys.exit(main())
