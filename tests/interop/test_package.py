#!/usr/bin/env python3
"""mksfx as a packager uses it: memory that stays bounded whatever the
inputs' size, limits refused before anything is read, the same bytes from
the same inputs with SOURCE_DATE_EPOCH in any time zone, and an installed
copy that finds its stub."""
import os
import subprocess
import sys
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import BUILD, MKSFX, STUB32, STUB64, mksfx, run, tempdir  # noqa: E402


def sparse(path, size):
    with open(path, "wb") as f:
        f.truncate(size)


def peak_resident_kib(args):
    """Runs args; returns (exit status, stderr, peak resident set in KiB)."""
    p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = p.stderr.read()
    p.stderr.close()
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    return p.returncode, err.decode(errors="replace"), usage.ru_maxrss


class Streaming(unittest.TestCase):
    def setUp(self):
        self.dir = tempdir(self)

    def test_memory_stays_bounded(self):
        # Reading inputs whole took more than the input's size; in pieces it
        # takes a few MiB whatever the size.
        big = os.path.join(self.dir, "big.bin")
        sparse(big, 128 << 20)
        for options in (["--store"], []):
            with self.subTest(options=options):
                out = os.path.join(self.dir, "big.exe")
                status, err, kib = peak_resident_kib(
                    [MKSFX, "--stub", STUB32, *options, "-o", out, big])
                self.assertEqual(status, 0, err)
                self.assertLess(kib, 64 << 10)
                with zipfile.ZipFile(out) as z:
                    self.assertEqual(z.testzip(), None)
                    self.assertEqual(z.getinfo("big.bin").file_size, 128 << 20)
                os.remove(out)

    def test_limits_are_refused_before_reading(self):
        for name in ("a.bin", "b.bin"):
            sparse(os.path.join(self.dir, name), 2300 * 10**6)
        out = os.path.join(self.dir, "too-big.exe")
        started = time.monotonic()
        r = run([MKSFX, "--stub", STUB32, "--store", "-o", out,
                 os.path.join(self.dir, "a.bin"), os.path.join(self.dir, "b.bin")])
        self.assertLess(time.monotonic() - started, 10)
        self.assertEqual(r.returncode, 1)
        self.assertIn("4 GiB or more when extracted", r.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), ["a.bin", "b.bin"])


class Reproducible(unittest.TestCase):
    def test_same_bytes_in_every_time_zone(self):
        d = tempdir(self)
        src = os.path.join(d, "src")
        os.makedirs(os.path.join(src, "sub"))
        for name, when in (("old.txt", 1500000000), ("sub/new.txt", 1900000000)):
            path = os.path.join(src, name)
            with open(path, "w") as f:
                f.write(name)
            os.utime(path, (when, when))
        images = []
        for tz in ("UTC", "Asia/Tokyo"):
            out = os.path.join(d, tz.replace("/", "-") + ".exe")
            env = dict(os.environ, TZ=tz, SOURCE_DATE_EPOCH="1700000000")
            r = run([MKSFX, "--stub", STUB32, "-q", "-o", out, src], env=env)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(out, "rb") as f:
                images.append(f.read())
            with zipfile.ZipFile(out) as z:
                times = {i.filename: i.date_time for i in z.infolist()}
            self.assertEqual(times["old.txt"], (2017, 7, 14, 2, 40, 0))  # in UTC
            self.assertEqual(times["sub/new.txt"], (2023, 11, 14, 22, 13, 20))  # clamped
        self.assertEqual(images[0], images[1])


class Installed(unittest.TestCase):
    def test_installed_mksfx_finds_its_stub(self):
        d = tempdir(self)
        prefix = os.path.join(d, "p")
        r = run(["cmake", "--install", BUILD, "--prefix", prefix])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        for path, same_as in (("bin/mksfx", None), ("bin/sfxrun", None),
                              ("share/ostrel/win32/sfxstub.exe", STUB32),
                              ("share/ostrel/win64/sfxstub.exe", STUB64)):
            self.assertTrue(os.path.isfile(os.path.join(prefix, path)), path)
            if same_as:
                with open(os.path.join(prefix, path), "rb") as a, open(same_as, "rb") as b:
                    self.assertEqual(a.read(), b.read(), path)
        # From another folder, with no --stub.
        work = os.path.join(d, "work")
        os.makedirs(os.path.join(work, "folder"))
        with open(os.path.join(work, "folder", "a.txt"), "w") as f:
            f.write("a")
        r = run([os.path.join(prefix, "bin", "mksfx"), "-o", "x.exe", "folder/"], cwd=work)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("x.exe: 1 entry", r.stderr)
        with open(os.path.join(work, "x.exe"), "rb") as f:
            self.assertEqual(f.read(2), b"MZ")
        r = run([os.path.join(prefix, "bin", "mksfx"), "--version"])
        self.assertRegex(r.stdout, r"^mksfx \d+\.\d+\.\d+\n$")


if __name__ == "__main__":
    unittest.main()
