#!/usr/bin/env python3
"""Requests the x86-64 stub makes of Wine's server, per extracted file and
per MB of output, so the Windows calls behind an extraction can be compared
before and after a change.

    bench/wine_requests.py [--stub build/win64/sfxstub.exe] [--files 2000] [--mb 10]

Two images are measured against an image with one tiny entry (Wine's own
start-up, subtracted): --files tiny files in 40 folders, and one stored file
of --mb MB.  Only the requests of the thread that creates the output files
(the stub's own) are counted, from WINEDEBUG=+server in a fresh prefix.
Writing a file takes no request, so the system calls that write into the
output files (WriteFile calls, one each) are counted too, from strace."""
import argparse
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("OSTREL_BUILD", os.path.join(ROOT, "build", "host"))
REQUEST = re.compile(r"^([0-9a-f]+): ([a-z_]+)\( ")


def requests(image, out, env):
    """Requests by name of the thread that creates files in out."""
    shutil.rmtree(out, ignore_errors=True)
    subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
    r = subprocess.run(["wine", image, "-auto", "Z:" + out.replace("/", "\\")],
                       env=dict(env, WINEDEBUG="+server"), stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
    subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
    lines = r.stderr.decode(errors="replace").splitlines()
    tail = os.path.basename(out)
    stub = next((l.split(":")[0] for l in lines if ": create_file(" in l and tail in l), None)
    if stub is None:
        sys.exit("the stub created nothing in " + out)
    counts = collections.Counter()
    for line in lines:
        m = REQUEST.match(line)
        if m and m.group(1) == stub:
            counts[m.group(2)] += 1
    return counts


def writes(image, out, env):
    """System calls that wrote into a file under out."""
    shutil.rmtree(out, ignore_errors=True)
    subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
    trace = out + ".strace"
    subprocess.run(["strace", "-f", "-y", "-qq", "-e", "trace=write,pwrite64,writev,pwritev",
                    "-o", trace, "wine", image, "-auto", "Z:" + out.replace("/", "\\")],
                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
    with open(trace, errors="replace") as f:
        count = sum(1 for line in f if "<" + out + "/" in line)
    os.remove(trace)
    return count


def per_unit(counts, base, units):
    names = set(counts) | set(base)
    diff = {n: (counts[n] - base[n]) / units for n in names}
    top = sorted(diff.items(), key=lambda kv: -kv[1])[:6]
    return sum(diff.values()), ", ".join("%s %.1f" % kv for kv in top if kv[1] >= 0.05)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--stub", default=os.path.join(ROOT, "build", "win64", "sfxstub.exe"))
    ap.add_argument("--files", type=int, default=2000)
    ap.add_argument("--mb", type=int, default=10)
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="ostrel-requests-")
    prefix = os.path.join(work, "prefix")
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    try:
        subprocess.run(["wineboot", "-i"], env=env, capture_output=True)
        subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\Drivers", "/v", "Graphics",
                        "/d", "null", "/f"], env=env, capture_output=True)
        images = {}
        for name, entries in (
                ("one", [("one.txt", b"one tiny entry\n")]),
                ("tiny", [("d%02d/s%d/f%05d.txt" % (i % 40, i // 40 % 10, i), b"tiny %d\n" % i)
                          for i in range(a.files)]),
                ("big", [("big.bin", os.urandom(a.mb << 20))])):
            archive = os.path.join(work, name + ".zip")
            method = zipfile.ZIP_STORED if name == "big" else zipfile.ZIP_DEFLATED
            with zipfile.ZipFile(archive, "w", method) as z:
                for entry, data in entries:
                    z.writestr(entry, data)
            images[name] = os.path.join(work, name + ".exe")
            subprocess.run([os.path.join(BUILD, "mksfx"), "--stub", a.stub, "-o", images[name],
                            "--zip", archive], check=True)
        out = os.path.join(work, "ostrel_requests_out")
        base = requests(images["one"], out, env)
        total, top = per_unit(requests(images["tiny"], out, env), base, a.files - 1)
        print("per file: %.1f requests (%s)" % (total, top))
        total, top = per_unit(requests(images["big"], out, env), base, a.mb)
        print("per MB:   %.1f requests (%s)" % (total, top))
        if shutil.which("strace"):
            print("writes per file: %.2f, per MB: %.1f" % (
                writes(images["tiny"], out, env) / a.files, writes(images["big"], out, env) / a.mb))
    finally:
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
