#!/usr/bin/env python3
"""Extraction benchmark: sfxrun against unzip and bsdtar on the same stored
archive of real files (by default at least 200 MB taken from /usr).

    bench/extract_bench.py [--mb 200] [--runs 5] [--level 0] [--big MB]

Each round extracts once with each tool, in alternating order, into a fresh
folder on the same file system; the table gives the median time of each
tool and the median ratio of the peers' times to ours (above 1: we are
faster).  With --big, one extra file of that many MB of mixed content is
added to the tree.  It is a measurement, not a test: it fails only when a
tool fails."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("OSTREL_BUILD", os.path.join(ROOT, "build", "host"))
STUB = os.environ.get("OSTREL_STUB", os.path.join(ROOT, "build", "win32", "sfxstub.exe"))


def collect(dest, limit):
    """Copies regular files from /usr into dest until limit bytes."""
    total = 0
    for base, dirs, files in os.walk("/usr"):
        dirs.sort()
        for name in sorted(files):
            src = os.path.join(base, name)
            if os.path.islink(src) or not os.path.isfile(src):
                continue
            rel = os.path.relpath(src, "/usr")
            if len(rel) > 150 or any(c in rel for c in ':\\*?"<>|') or rel.endswith((".", " ")):
                continue
            parts = rel.split("/")
            if any(p.split(".")[0].upper() in ("CON", "PRN", "AUX", "NUL") for p in parts):
                continue
            size = os.path.getsize(src)
            if size > 64 << 20:
                continue
            os.makedirs(os.path.join(dest, os.path.dirname(rel)), exist_ok=True)
            try:
                shutil.copyfile(src, os.path.join(dest, rel))
            except OSError:
                continue
            total += size
            if total >= limit:
                return total
    return total


def mixed_file(path, mb):
    """Text, binaries and random bytes interleaved, like a real large file."""
    parts = []
    for base in ("/usr/share/doc", "/usr/bin"):
        for b, _, files in os.walk(base):
            for f in files[:50]:
                p = os.path.join(b, f)
                if os.path.isfile(p) and not os.path.islink(p):
                    with open(p, "rb") as fh:
                        parts.append(fh.read(1 << 20))
            if len(parts) > 200:
                break
    with open(path, "wb") as out:
        written, i = 0, 0
        while written < mb << 20:
            chunk = parts[i % len(parts)] if i % 4 else os.urandom(1 << 18)
            out.write(chunk)
            written += len(chunk)
            i += 1


def timed(cmd, cwd=None, success=None):
    """Runs cmd and returns its time.  sfxrun exits 0 whatever happened, so
    for it `success` is the text its last box must contain."""
    t0 = time.perf_counter()
    r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE if success else subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
    t = time.perf_counter() - t0
    if r.returncode != 0 or (success and success not in r.stdout.decode(errors="replace")):
        out = r.stdout.decode(errors="replace") if success else ""
        sys.exit("failed: %s\n%s%s" % (" ".join(cmd), out, r.stderr.decode(errors="replace")))
    return t


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=int, default=200)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--level", type=int, default=0)
    ap.add_argument("--big", type=int, default=0)
    ap.add_argument("--work", default=None, help="folder for the data (default: a temp folder)")
    a = ap.parse_args()

    work = a.work or tempfile.mkdtemp(prefix="ostrel-bench-")
    src = os.path.join(work, "src")
    archive = os.path.join(work, "bench.zip")
    image = os.path.join(work, "bench.exe")
    if not os.path.exists(archive):
        os.makedirs(src, exist_ok=True)
        total = collect(src, a.mb << 20)
        if a.big:
            mixed_file(os.path.join(src, "big-mixed.bin"), a.big)
            total += a.big << 20
        level = "-%d" % a.level
        subprocess.run(["zip", "-q", "-r", level, archive, "."], cwd=src, check=True)
        shutil.rmtree(src)
    subprocess.run([os.path.join(BUILD, "mksfx"), "--stub", STUB, "-o", image, "--zip", archive],
                   check=True)
    size = os.path.getsize(archive)
    listing = subprocess.run(["unzip", "-Zt", archive], capture_output=True).stdout.decode()
    count, unpacked = int(listing.split()[0]), int(listing.split()[2])
    print("archive: %.1f MB, %d entries, %.1f MB unpacked, zip level %d"
          % (size / 1e6, count, unpacked / 1e6, a.level))

    tools = {
        "sfxrun": lambda d: [os.path.join(BUILD, "sfxrun"), "--folder", d, "--overwrite", "--unzip", image],
        "unzip": lambda d: ["unzip", "-qo", archive, "-d", d],
        "bsdtar": lambda d: ["bsdtar", "-xf", archive, "-C", d],
    }
    times = {k: [] for k in tools}
    names = list(tools)
    for r in range(a.runs):
        order = names if r % 2 == 0 else names[::-1]
        for name in order:
            out = os.path.join(work, "out-" + name)
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            subprocess.run(["sync"])
            success = "file(s) unzipped successfully" if name == "sfxrun" else None
            times[name].append(timed(tools[name](out), success=success))
            shutil.rmtree(out, ignore_errors=True)
    print("%-8s %10s %14s" % ("tool", "median s", "archive MB/s"))
    for name in names:
        m = statistics.median(times[name])
        print("%-8s %10.3f %14.1f" % (name, m, size / 1e6 / m))
    ours = times["sfxrun"]
    for peer in ("unzip", "bsdtar"):
        ratios = [p / o for p, o in zip(times[peer], ours)]
        print("%s time / sfxrun time: median %.2f" % (peer, statistics.median(ratios)))
    if not a.work:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
