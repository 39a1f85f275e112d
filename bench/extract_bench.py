#!/usr/bin/env python3
"""Extraction benchmark: sfxrun against unzip, bsdtar and 7z on the same
archive, and the x86-64 stub under wine64 against sfxrun on the same image.

    bench/extract_bench.py [--case files|tiny|big] [--mb 200] [--files 20000]
                           [--level 0] [--big MB] [--runs 5] [--wine]
                           [--before SFXRUN]

Cases: `files`, real files taken from /usr (at least --mb MB); `tiny`,
--files tiny text files in 100 files a folder; `big`, one file of --mb MB of
mixed content (text, binaries, random bytes).  --level is zip's level (0
stored).  With --big, one extra mixed file of that many MB joins the tree.

Each round extracts once with each tool, in alternating order, into a fresh
folder on the same file system; the table gives each tool's median time,
the median ratio of our time to the fastest peer's (below 1: we are
faster), and each peer's time against ours.  --before times another sfxrun
(an earlier build) in the same rounds, on the same image, as one more row.

With --wine, the rounds instead run the x86-64 stub with -auto under wine64
(one prefix of its own, its server kept running) and sfxrun on the same
image; Wine's own start-up is taken out by timing, in the same rounds, an
image with one tiny entry, and the ratio is the stub's time less that
start-up against sfxrun's whole time.  The same rounds time the floor
(bench/wine_floor.cpp, built here with the x86-64 MinGW compiler): a plain
Win32 program that only makes the same folders and writes the same files
under the same wine (create new, writes of up to 64 KiB, file times,
close), less its own start-up; what the stub takes beyond it is the stub's
own cost, given as k in stub = floor + k x sfxrun.  It is a
measurement, not a test: it fails only when a tool fails."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("OSTREL_BUILD", os.path.join(ROOT, "build", "host"))
STUB = os.environ.get("OSTREL_STUB", os.path.join(ROOT, "build", "win32", "sfxstub.exe"))
STUB64 = os.environ.get("OSTREL_STUB64", os.path.join(ROOT, "build", "win64", "sfxstub.exe"))


def collect(dest, limit):
    """Copies regular files from /usr into dest until limit bytes."""
    total = 0
    seen = set()  # names Windows holds for one file are refused by mksfx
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
            if rel.upper() in seen:
                continue
            seen.add(rel.upper())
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


def tiny_files(dest, count):
    """count small text files, 100 a folder, two folder levels."""
    for i in range(count):
        folder = os.path.join(dest, "t%02d" % (i // 10000), "d%03d" % (i // 100 % 100))
        if i % 100 == 0:
            os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "f%05d.txt" % i), "w") as fh:
            fh.write(("entry %d of the tiny set\n" % i) * (1 + i % 7))
    return count


# The processor time (user and system) of the last timed command: on a
# shared machine it moves less with the load than the wall time does.
LAST_CPU = [0.0]


def timed(cmd, cwd=None, success=None):
    """Runs cmd and returns its time.  sfxrun exits 0 whatever happened, so
    for it `success` is the text its last box must contain."""
    u0 = os.times()
    t0 = time.perf_counter()
    r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE if success else subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
    t = time.perf_counter() - t0
    u1 = os.times()
    LAST_CPU[0] = (u1.children_user - u0.children_user) + (u1.children_system - u0.children_system)
    if r.returncode != 0 or (success and success not in r.stdout.decode(errors="replace")):
        out = r.stdout.decode(errors="replace") if success else ""
        sys.exit("failed: %s\n%s%s" % (" ".join(cmd), out, r.stderr.decode(errors="replace")))
    return t


def wine_env():
    """A fresh, display-less wine64 prefix whose server stays up between runs."""
    prefix = tempfile.mkdtemp(prefix="ostrel-bench-wine-")
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    subprocess.run(["wineboot", "-i"], env=env, capture_output=True)
    subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\Drivers", "/v", "Graphics",
                    "/d", "null", "/f"], env=env, capture_output=True)
    subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
    # The server stays up after this returns: its output must not be a pipe.
    subprocess.run(["wineserver", "-p"], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return env, prefix


def wine_timed(image, out, env, args=None, empty=False):
    """The stub's -auto run (or a program given its own `args` before the
    folder); the stub always exits 0, so the files are counted."""
    folder = "Z:" + out.replace("/", "\\")
    cmd = ["wine", image] + (args + [folder] if args is not None else ["-auto", folder])
    t0 = time.perf_counter()
    subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    t = time.perf_counter() - t0
    if not empty and (not os.path.isdir(out) or not any(os.scandir(out))):
        sys.exit("failed: under wine64 nothing was extracted by " + " ".join(cmd))
    return t


def make_archive(a, work, archive):
    src = os.path.join(work, "src")
    os.makedirs(src, exist_ok=True)
    if a.case == "tiny":
        tiny_files(src, a.files)
    elif a.case == "big":
        mixed_file(os.path.join(src, "big-mixed.bin"), a.mb)
    else:
        collect(src, a.mb << 20)
        if a.big:
            mixed_file(os.path.join(src, "big-mixed.bin"), a.big)
    subprocess.run(["zip", "-q", "-r", "-%d" % a.level, archive, "."], cwd=src, check=True)
    shutil.rmtree(src)


def fresh(work, name):
    out = os.path.join(work, "out-" + name)
    shutil.rmtree(out, ignore_errors=True)
    subprocess.run(["sync"])
    return out


def run_peers(a, work, archive, image, size):
    sfx_ok = "file(s) unzipped successfully"
    tools = {
        "sfxrun": lambda d: [os.path.join(BUILD, "sfxrun"), "--folder", d, "--overwrite", "--unzip", image],
        "unzip": lambda d: ["unzip", "-qo", archive, "-d", d],
        "bsdtar": lambda d: ["bsdtar", "-xf", archive, "-C", d],
        "7z": lambda d: ["7z", "x", "-y", "-bso0", "-bsp0", "-o" + d, archive],
    }
    if a.before:
        # An earlier build of ours, timed in the same rounds; not a peer.
        tools["before"] = lambda d: [a.before, "--folder", d, "--overwrite", "--unzip", image]
    times = {k: [] for k in tools}
    cpu = {k: [] for k in tools}
    names = list(tools)
    for r in range(a.runs):
        order = names if r % 2 == 0 else names[::-1]
        for name in order:
            out = fresh(work, name)
            os.makedirs(out)
            ours = name in ("sfxrun", "before")
            times[name].append(timed(tools[name](out), success=sfx_ok if ours else None))
            cpu[name].append(LAST_CPU[0])
            shutil.rmtree(out, ignore_errors=True)
    print("%-8s %10s %14s %12s" % ("tool", "median s", "archive MB/s", "median cpu s"))
    for name in names:
        m = statistics.median(times[name])
        print("%-8s %10.3f %14.1f %12.3f" % (name, m, size / 1e6 / m, statistics.median(cpu[name])))
    ours = times["sfxrun"]
    peers = [n for n in names if n not in ("sfxrun", "before")]
    fastest = [min(times[p][i] for p in peers) for i in range(a.runs)]
    print("sfxrun time / fastest peer's time: median %.2f"
          % statistics.median([o / f for o, f in zip(ours, fastest)]))
    for peer in names[1:]:
        ratios = [p / o for p, o in zip(times[peer], ours)]
        print("%s time / sfxrun time: median %.2f" % (peer, statistics.median(ratios)))


def wine_floor(work, archive):
    """The floor program and its lists: the archive's folders and files, and
    an empty list for its start-up."""
    exe = os.path.join(work, "wine_floor.exe")
    source = os.path.join(ROOT, "bench", "wine_floor.cpp")
    if not os.path.exists(exe) or os.path.getmtime(exe) < os.path.getmtime(source):
        subprocess.run(["x86_64-w64-mingw32-g++", "-O2", "-static", "-o", exe, source], check=True)
    lines, folders = [], set()
    with zipfile.ZipFile(archive) as z:
        for info in z.infolist():
            parts = info.filename.rstrip("/").split("/")
            for n in range(1, len(parts) + (1 if info.is_dir() else 0)):
                folder = "\\".join(parts[:n])
                if folder not in folders:
                    folders.add(folder)
                    lines.append("D " + folder)
            if not info.is_dir():
                lines.append("F %d %s" % (info.file_size, "\\".join(parts)))
    lists = {}
    for name, content in (("floor", lines), ("floor-none", [])):
        lists[name] = os.path.join(work, name + ".list")
        with open(lists[name], "w") as fh:
            fh.write("".join(line + "\n" for line in content))
    return exe, lists


def run_wine(a, work, image, one_image, archive):
    if not (shutil.which("wine") and os.path.exists(STUB64)):
        sys.exit("wine64 or the x86-64 stub is missing")
    floor, lists = wine_floor(work, archive)
    env, prefix = wine_env()
    sfxrun = os.path.join(BUILD, "sfxrun")
    times = {"stub": [], "stub-one": [], "sfxrun": [], "floor": [], "floor-none": []}
    try:
        # A new prefix finishes setting itself up in its first runs.
        for _ in range(2):
            wine_timed(one_image, fresh(work, "warm-up"), env)
        for r in range(a.runs):
            order = list(times) if r % 2 == 0 else list(times)[::-1]
            for name in order:
                out = fresh(work, name)
                if name == "sfxrun":
                    os.makedirs(out)
                    t = timed([sfxrun, "--folder", out, "--overwrite", "--unzip", image],
                              success="file(s) unzipped successfully")
                elif name.startswith("floor"):
                    t = wine_timed(floor, out, env, ["Z:" + lists[name].replace("/", "\\")],
                                   name == "floor-none")
                else:
                    t = wine_timed(image if name == "stub" else one_image, out, env)
                times[name].append(t)
                shutil.rmtree(out, ignore_errors=True)
    finally:
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
        shutil.rmtree(prefix, ignore_errors=True)
    net = [s - o for s, o in zip(times["stub"], times["stub-one"])]
    floor_net = [f - o for f, o in zip(times["floor"], times["floor-none"])]
    labels = {"stub-one": "stub, one tiny entry", "floor-none": "floor, nothing"}
    for name in times:
        print("%-22s median %8.3f s" % (labels.get(name, name), statistics.median(times[name])))
    print("%-22s median %8.3f s" % ("stub less start-up", statistics.median(net)))
    print("%-22s median %8.3f s" % ("floor less start-up", statistics.median(floor_net)))
    print("stub (less Wine's start-up) / sfxrun: median %.2f"
          % statistics.median([n / s for n, s in zip(net, times["sfxrun"])]))
    print("floor (less its start-up) / sfxrun: median %.2f"
          % statistics.median([f / s for f, s in zip(floor_net, times["sfxrun"])]))
    print("stub / floor (each less its start-up): median %.2f"
          % statistics.median([n / f for n, f in zip(net, floor_net)]))
    print("k = (stub - floor, each less its start-up) / sfxrun: median %.2f"
          % statistics.median([(n - f) / s for n, f, s in zip(net, floor_net, times["sfxrun"])]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--case", choices=("files", "tiny", "big"), default="files")
    ap.add_argument("--mb", type=int, default=200)
    ap.add_argument("--files", type=int, default=20000)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--level", type=int, default=0)
    ap.add_argument("--big", type=int, default=0)
    ap.add_argument("--wine", action="store_true")
    ap.add_argument("--before", default=None,
                    help="another sfxrun (an earlier build) to time in the same rounds")
    ap.add_argument("--work", default=None, help="folder for the data (default: a temp folder)")
    a = ap.parse_args()

    work = a.work or tempfile.mkdtemp(prefix="ostrel-bench-")
    os.makedirs(work, exist_ok=True)
    # The data is kept in --work between runs, so its name says what it holds:
    # another case must not reuse it.
    name = "bench-%s-l%d-mb%d-f%d-big%d" % (a.case, a.level, a.mb, a.files, a.big)
    archive = os.path.join(work, name + ".zip")
    image = os.path.join(work, name + ".exe")
    if not os.path.exists(archive):
        make_archive(a, work, archive)
    stub = STUB64 if a.wine else STUB
    subprocess.run([os.path.join(BUILD, "mksfx"), "--stub", stub, "-o", image, "--zip", archive],
                   check=True)
    size = os.path.getsize(archive)
    listing = subprocess.run(["unzip", "-Zt", archive], capture_output=True).stdout.decode()
    count, unpacked = int(listing.split()[0]), int(listing.split()[2])
    print("archive: %.1f MB, %d entries, %.1f MB unpacked, zip level %d"
          % (size / 1e6, count, unpacked / 1e6, a.level))
    if a.wine:
        one_src = os.path.join(work, "one")
        os.makedirs(one_src, exist_ok=True)
        with open(os.path.join(one_src, "one.txt"), "w") as fh:
            fh.write("one tiny entry\n")
        one_image = os.path.join(work, "one.exe")
        subprocess.run([os.path.join(BUILD, "mksfx"), "--stub", stub, "-o", one_image,
                        os.path.join(one_src, "one.txt")], check=True, capture_output=True)
        run_wine(a, work, image, one_image, archive)
    else:
        run_peers(a, work, archive, image, size)
    if not a.work:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
