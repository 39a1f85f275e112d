#!/usr/bin/env python3
"""The builder's speed and size per level, against Info-ZIP zip -6 and -9
and libdeflate's own figures compressing each file whole, on one thread.

    compress_bench.py FOLDER [--mksfx PATH] [--stub PATH] [--levels 0,1,...]
                      [--rounds N] [--threads N]

The payload is the sum of the entries' compressed sizes (headers, names and
extra fields left out, which differ between the tools). Wall time and CPU
time (user + system of the child) are the medians of --rounds rounds
(default 1), the tools taking turns within each round. The load average is
printed at the start and the end: the machine may be shared. A measurement,
not a test.
"""
import argparse
import ctypes
import ctypes.util
import os
import pathlib
import resource
import statistics
import subprocess
import tempfile
import time
import zipfile

HERE = pathlib.Path(__file__).resolve().parent
BUILD = HERE.parent / "build" / "host"


def load():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


def timed(args, **kwargs):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.monotonic()
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kwargs)
    wall = time.monotonic() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def payload(archive):
    with zipfile.ZipFile(archive) as z:
        return sum(i.compress_size for i in z.infolist())


def files_of(folder):
    return sorted(p for p in pathlib.Path(folder).rglob("*") if p.is_file() and not p.is_symlink())


def libdeflate_per_file(files, level):
    """(CPU seconds, compressed bytes) of libdeflate compressing each file
    whole; a file that does not shrink counts as stored."""
    lib = ctypes.CDLL(ctypes.util.find_library("deflate") or "libdeflate.so.0")
    lib.libdeflate_alloc_compressor.restype = ctypes.c_void_p
    lib.libdeflate_deflate_compress.restype = ctypes.c_size_t
    lib.libdeflate_deflate_compress.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t,
                                                ctypes.c_void_p, ctypes.c_size_t]
    lib.libdeflate_free_compressor.argtypes = [ctypes.c_void_p]
    c = lib.libdeflate_alloc_compressor(level)
    contents = [f.read_bytes() for f in files]
    out = ctypes.create_string_buffer(max(len(d) for d in contents) + 1024)
    total = 0
    t0 = time.process_time()
    for d in contents:
        n = lib.libdeflate_deflate_compress(c, d, len(d), out, max(len(d) - 1, 0)) if d else 0
        total += n if n else len(d)
    cpu = time.process_time() - t0
    lib.libdeflate_free_compressor(c)
    return cpu, total


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("folder")
    ap.add_argument("--mksfx", default=str(BUILD / "mksfx"))
    ap.add_argument("--stub", default=str(BUILD.parent / "win32" / "sfxstub.exe"))
    ap.add_argument("--levels", default=",".join(str(n) for n in range(13)))
    ap.add_argument("--rounds", type=int, default=1)
    ap.add_argument("--threads", type=int, default=0)
    ap.add_argument("--no-libdeflate", action="store_true")
    a = ap.parse_args()
    levels = [int(x) for x in a.levels.split(",")]
    folder = pathlib.Path(a.folder).resolve()
    files = files_of(folder)
    size = sum(f.stat().st_size for f in files)
    print("%s: %d files, %.1f MB; %s" % (folder, len(files), size / 1e6, load()))
    work = tempfile.mkdtemp(prefix="compress-bench-")
    runs = {}
    for _ in range(a.rounds):
        for tool in ["zip -6", "zip -9"] + ["mksfx %d" % n for n in levels]:
            out = os.path.join(work, "out.zip" if tool.startswith("zip") else "out.exe")
            if os.path.exists(out):
                os.remove(out)
            if tool.startswith("zip"):
                args = ["zip", "-q", "-r", tool.split()[1], out, folder.name]
                cwd = folder.parent
            else:
                args = [a.mksfx, "--stub", a.stub, "-q", "--level", tool.split()[1], "-o", out, str(folder)]
                if a.threads:
                    args[1:1] = ["--threads", str(a.threads)]
                cwd = None
            wall, cpu = timed(args, cwd=cwd)
            runs.setdefault(tool, []).append((wall, cpu, payload(out)))
            os.remove(out)
    os.rmdir(work)
    med = {t: (statistics.median(r[0] for r in v), statistics.median(r[1] for r in v), v[0][2])
           for t, v in runs.items()}
    lib = {} if a.no_libdeflate else {n: libdeflate_per_file(files, n) for n in levels if n > 0}
    z6, z9 = med["zip -6"], med["zip -9"]
    print("%-9s %7s %7s %11s | vs zip -6: %5s %5s %7s | vs zip -9: %5s %5s %7s | vs libdeflate: %5s %7s"
          % ("tool", "wall s", "CPU s", "payload", "wall", "CPU", "payload", "wall", "CPU", "payload",
             "CPU", "payload"))
    for tool, (wall, cpu, pay) in med.items():
        row = "%-9s %7.2f %7.2f %11d | %19.3f %5.3f %7.4f | %15.3f %5.3f %7.4f |" % (
            tool, wall, cpu, pay, wall / z6[0], cpu / z6[1], pay / z6[2], wall / z9[0], cpu / z9[1],
            pay / z9[2])
        level = int(tool.split()[1]) if tool.startswith("mksfx") else 0
        if level in lib:
            row += " %17.3f %7.4f" % (cpu / lib[level][0], pay / lib[level][1])
        print(row)
    for n, (cpu, pay) in lib.items():
        print("libdeflate -%d per file: CPU %.2f s, payload %d (%.4f of zip -6, %.4f of zip -9)"
              % (n, cpu, pay, pay / z6[2], pay / z9[2]))
    print(load())


if __name__ == "__main__":
    main()
