#!/usr/bin/env python3
"""corpus_outputs.py -- the bytes xm2wav (and intro-capture) write, held to recorded checksums.

Every file of the module corpus is rendered by xm2wav in the ft2 and intro modes for a few seconds
(and the MOD and S3M folders in pt2 and st3), one pass of the short behaviour modules, a few songs at other rates, and --info; each run's exit code,
the SHA-256 of what it printed and of the WAV it wrote are compared with the recorded list. A
change of the player's code that alters one sample, one message or one exit code shows here.

    corpus_outputs.py --xm2wav BIN --corpus DIR --check LIST      compare (exit 1 on a difference)
    corpus_outputs.py --xm2wav BIN --corpus DIR --record LIST     write the list anew

With --capture BIN --capture-mode MODE the runs of intro-capture for that build's playback mode are
checked (or recorded) too. JOBS sets the number of workers (all cores by default). Record anew only
after a deliberate change of what the player plays, and say in the commit why the bytes changed.
"""
import argparse
import concurrent.futures
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

MODES = ("ft2", "intro")
# The modes of one format, run on that format's folders only (with one pass of the behaviour ones).
FORMAT_MODES = {"pt2": (("mod", "pt"), ("pt",)), "st3": (("s3m", "st3"), ("st3",)), "it": (("it", "it-tests"), ())}
SECONDS = "6"
# One pass of these folders' modules (short behaviour tests).
ONE_PASS_FOLDERS = ("ft2",)
# Songs also rendered at other output rates.
RATE_FOLDERS = ("real",)
RATES = ("22050", "48000")
# intro-capture runs: a name and the arguments ("@" starts a path in the run's folder).
CAPTURE_RUNS = (
    ("whole-show", ["--out", "@show.wav", "--png", "@shots", "--at", "2,15,25,32,44"]),
    ("fps25-y4m", ["--fps", "25", "--scale", "1", "--seconds", "3", "--out", "@show.y4m"]),
)


def sha(data):
    return hashlib.sha256(data).hexdigest()


def corpus_files(corpus):
    files = []
    for folder, _, names in os.walk(corpus):
        for name in names:
            path = os.path.join(folder, name)
            files.append(os.path.relpath(path, corpus))
    return sorted(files)


def xm2wav_runs(corpus):
    """(key, arguments, writes a wav) for every run, the input path relative to the corpus."""
    runs = []
    for rel in corpus_files(corpus):
        top = rel.split(os.sep)[0]
        for mode in MODES:
            runs.append((f"{mode} seconds {rel}", ["--playback", mode, "--seconds", SECONDS], rel, True))
            runs.append((f"{mode} info {rel}", ["--playback", mode, "--info"], rel, False))
            if top in ONE_PASS_FOLDERS:
                runs.append((f"{mode} pass {rel}", ["--playback", mode], rel, True))
            if top in RATE_FOLDERS:
                for rate in RATES:
                    runs.append((f"{mode} rate{rate} {rel}",
                                 ["--playback", mode, "--rate", rate, "--seconds", "3"], rel, True))
        for mode, (folders, one_pass) in FORMAT_MODES.items():
            if top in folders:
                runs.append((f"{mode} seconds {rel}", ["--playback", mode, "--seconds", SECONDS], rel, True))
                runs.append((f"{mode} info {rel}", ["--playback", mode, "--info"], rel, False))
            if top in one_pass:
                runs.append((f"{mode} pass {rel}", ["--playback", mode], rel, True))
    return runs


def run_xm2wav(xm2wav, corpus, work, run):
    key, arguments, rel, writes = run
    command = [xm2wav] + arguments + [rel]
    wav = None
    if writes:
        wav = os.path.join(work, hashlib.md5(key.encode()).hexdigest() + ".wav")
        command.append(wav)
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=corpus)
    # The messages name the input as given: relative to the corpus, and the WAV by its hashed name.
    printed = done.stdout + b"\0" + done.stderr.replace(wav.encode() if wav else b"\0\0", b"OUT.wav")
    wav_sum = "-"
    if wav and os.path.exists(wav):
        with open(wav, "rb") as f:
            wav_sum = sha(f.read())
        os.remove(wav)
    return key, f"{done.returncode} {sha(printed)[:16]} {wav_sum}"


def run_capture(capture, work, mode, run):
    name, arguments = run
    folder = os.path.join(work, "capture-" + name)
    os.makedirs(folder, exist_ok=True)
    command = [capture, "-q"] + [os.path.join(folder, a[1:]) if a.startswith("@") else a for a in arguments]
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    results = [(f"capture-{mode} {name} exit", f"{done.returncode}")]
    for base, _, names in os.walk(folder):
        for file in sorted(names):
            path = os.path.join(base, file)
            with open(path, "rb") as f:
                results.append((f"capture-{mode} {name} {os.path.relpath(path, folder)}", sha(f.read())))
    shutil.rmtree(folder)
    return results


def read_list(path):
    recorded = {}
    with open(path) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                key, _, value = line.rstrip("\n").partition("\t")
                recorded[key] = value
    return recorded


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--xm2wav", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--capture", help="intro-capture to check as well")
    parser.add_argument("--capture-mode", choices=MODES, help="the playback mode intro-capture was built with")
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--check", metavar="LIST")
    group.add_argument("--record", metavar="LIST")
    args = parser.parse_args()
    corpus = os.path.abspath(args.corpus)
    if not os.path.isdir(corpus):
        print(f"corpus_outputs: no corpus at {corpus}", file=sys.stderr)
        return 2
    jobs = int(os.environ.get("JOBS") or os.cpu_count() or 1)
    results = {}
    with tempfile.TemporaryDirectory(prefix="corpus-outputs-") as work:
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            futures = [pool.submit(run_xm2wav, args.xm2wav, corpus, work, run) for run in xm2wav_runs(corpus)]
            if args.capture:
                captures = [pool.submit(run_capture, args.capture, work, args.capture_mode, run)
                            for run in CAPTURE_RUNS]
            for future in futures:
                key, value = future.result()
                results[key] = value
            if args.capture:
                for future in captures:
                    results.update(future.result())

    if args.record:
        old = read_list(args.record) if os.path.exists(args.record) else {}
        # Keys of the other capture mode are kept: each build checks only its own.
        for key, value in old.items():
            if key.startswith("capture-") and key not in results and not key.startswith(f"capture-{args.capture_mode} "):
                results[key] = value
        with open(args.record, "w") as f:
            f.write("# key\texit code, SHA-256 prefix of stdout NUL stderr, SHA-256 of the WAV (xm2wav); "
                    "SHA-256 of each file (intro-capture). Written by corpus_outputs.py --record.\n")
            for key in sorted(results):
                f.write(f"{key}\t{results[key]}\n")
        print(f"corpus_outputs: recorded {len(results)} results in {args.record}")
        return 0

    recorded = read_list(args.check)
    checked = [k for k in recorded if not k.startswith("capture-") or
               (args.capture and k.startswith(f"capture-{args.capture_mode} "))]
    differ = [k for k in checked if results.get(k) != recorded[k]]
    new = [k for k in results if k not in recorded]
    for key in differ:
        print(f"differs: {key}\n  recorded {recorded[key]}\n  now      {results.get(key, 'not run')}")
    for key in new:
        print(f"not recorded: {key} ({results[key]})")
    print(f"corpus_outputs: {len(checked) - len(differ)} of {len(checked)} recorded results unchanged"
          + (f", {len(new)} runs not recorded" if new else ""))
    return 1 if differ or new else 0


if __name__ == "__main__":
    sys.exit(main())
