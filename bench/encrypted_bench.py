#!/usr/bin/env python3
"""What decryption costs: sfxrun extracting the same files from a deflated
archive made by zip, once plain and once with zip -P (the traditional
encryption), by default about 100 MB of real files taken from /usr.

    bench/encrypted_bench.py [--mb 100] [--runs 5] [--level 6]

The two images are extracted in alternating order into a fresh folder; the
result is the median time of each and the median ratio encrypted / plain.
It is a measurement, not a test: it fails only when a run fails."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from extract_bench import BUILD, STUB, collect, timed  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=int, default=100)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--level", type=int, default=6)
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="ostrel-encbench-")
    src = os.path.join(work, "src")
    os.makedirs(src)
    collect(src, a.mb << 20)
    images = {}
    for name, extra in (("plain", []), ("encrypted", ["-P", "secret"])):
        archive = os.path.join(work, name + ".zip")
        subprocess.run(["zip", "-q", "-r", "-%d" % a.level, *extra, archive, "."], cwd=src, check=True)
        images[name] = os.path.join(work, name + ".exe")
        subprocess.run([os.path.join(BUILD, "mksfx"), "--stub", STUB, "-o", images[name], "--zip",
                        archive], check=True)
    shutil.rmtree(src)
    print("archive: %.1f MB deflated (zip -%d), plain and zip -P"
          % (os.path.getsize(os.path.join(work, "plain.zip")) / 1e6, a.level))
    times = {k: [] for k in images}
    names = list(images)
    for r in range(a.runs):
        for name in names if r % 2 == 0 else names[::-1]:
            out = os.path.join(work, "out")
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            subprocess.run(["sync"])
            cmd = [os.path.join(BUILD, "sfxrun"), "--folder", out, "--unzip", "--password", "secret",
                   images[name]]
            times[name].append(timed(cmd, success="file(s) unzipped successfully"))
    for name in names:
        print("%-10s median %.3f s" % (name, statistics.median(times[name])))
    ratios = [e / p for e, p in zip(times["encrypted"], times["plain"])]
    print("encrypted / plain: median %.2f" % statistics.median(ratios))
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
