#!/usr/bin/env python3
"""The builder's compression read back by other readers and by the stub.

Every level (0-12) of a tree holding a file of mixed content larger than a
piece (so that its pieces' streams are joined into one) is read by unzip,
bsdtar, Python's zipfile and the stub's engine (sfxrun), and under wine64 by
the x86-64 stub; the same inputs give the same image with 1, 2 and 4
threads.

The mixed file is OSTREL_MIXED_MB megabytes (default 10, more than two 4 MiB
pieces). By hand, for the large case:
    OSTREL_MIXED_MB=300 OSTREL_LEVELS=1,6,12 python3 tests/interop/test_compression.py
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import (MKSFX, SFXRUN, STUB32, STUB64, mksfx, require_host_tools, run,  # noqa: E402
                    start_wine, stop_wine, tempdir, tree)

MIXED_MB = int(os.environ.get("OSTREL_MIXED_MB", "10"))
LEVELS = [int(x) for x in os.environ.get("OSTREL_LEVELS", ",".join(map(str, range(13)))).split(",")]
TIMEOUT = 600


def mixed_content(size):
    """Text, binaries of the system, runs and noise in turns, like a large
    real file: every piece holds dynamic, fixed and stored blocks."""
    rng = random.Random(17)
    parts = []
    for folder in ("/usr/share/doc", "/usr/bin"):
        for base, _, files in sorted(os.walk(folder)):
            for f in sorted(files):
                p = os.path.join(base, f)
                if len(parts) < 200 and os.path.isfile(p) and not os.path.islink(p):
                    with open(p, "rb") as fh:
                        data = fh.read(1 << 20)
                    if len(data) > 4096:
                        parts.append(data)
    out = bytearray()
    turn = 0
    while len(out) < size:
        if turn % 5 == 3:
            out += rng.randbytes(200000)
        elif turn % 5 == 4:
            out += bytes([rng.randrange(3)]) * rng.randrange(1, 100000)
        else:
            out += parts[(turn * 7) % len(parts)] if parts else rng.randbytes(1000) * 50
        turn += 1
    return bytes(out[:size])


def make_inputs(root):
    os.makedirs(os.path.join(root, "sub", "empty"))
    files = {
        "mixed.bin": mixed_content(MIXED_MB << 20),
        "readme.txt": b"".join(b"line %d of the readme\n" % i for i in range(3000)),
        "noise.bin": random.Random(3).randbytes(300000),
        "empty.txt": b"",
        "sub/small.txt": b"small\n",
    }
    for name, data in files.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)
    return tree(root)


class Levels(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_host_tools()
        cls.work = tempfile.mkdtemp(prefix="ostrel-compression-")
        cls.src = os.path.join(cls.work, "in")
        cls.expected = make_inputs(cls.src)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def build(self, level, threads, stub=STUB32):
        out = os.path.join(self.work, "l%d-t%d-%s.exe" % (level, threads, os.path.basename(os.path.dirname(stub))))
        mksfx(out, [self.src], "--level", str(level), "--threads", str(threads), stub=stub)
        return out

    def assert_readers_agree(self, image):
        r = run(["unzip", "-t", image])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertNotIn("warning", (r.stdout + r.stderr).lower())
        with zipfile.ZipFile(image) as z:
            self.assertIsNone(z.testzip())
            got = {i.filename: (None if i.is_dir() else z.read(i)) for i in z.infolist()}
        self.assertEqual({n: v for n, v in got.items()}, self.expected)
        if shutil.which("bsdtar"):
            out = tempdir(self)
            r = run(["bsdtar", "-xf", image, "-C", out])
            self.assertEqual((r.returncode, r.stderr), (0, ""))
            self.assertEqual(tree(out), self.expected)
        out = tempdir(self)
        r = run([SFXRUN, "--folder", out, "--unzip", "--overwrite", image])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(tree(out), self.expected)

    def test_every_level_reads_back_the_same_for_any_threads(self):
        for level in LEVELS:
            with self.subTest(level=level):
                image = self.build(level, 1)
                self.assert_readers_agree(image)
                with zipfile.ZipFile(image) as z:
                    methods = {i.filename: i.compress_type for i in z.infolist()}
                self.assertEqual(methods["mixed.bin"], zipfile.ZIP_STORED if level == 0 else zipfile.ZIP_DEFLATED)
                self.assertEqual(methods["noise.bin"], zipfile.ZIP_STORED)  # did not shrink
                with open(image, "rb") as f:
                    one = f.read()
                for threads in (2, 4):
                    with open(self.build(level, threads), "rb") as f:
                        self.assertEqual(f.read(), one, "%d threads" % threads)
                os.remove(image)

    def test_higher_levels_are_smaller(self):
        sizes = {}
        for level in (1, 6, 12):
            image = self.build(level, 2)
            sizes[level] = os.path.getsize(image)
            os.remove(image)
        self.assertLess(sizes[6], sizes[1])
        self.assertLess(sizes[12], sizes[6])


@unittest.skipUnless(shutil.which("wine") and os.path.exists(STUB64) and os.path.exists(MKSFX),
                     "wine64, the x86-64 stub or mksfx is missing")
class LevelsUnderWine(unittest.TestCase):
    """The x86-64 stub unzips every level silently, on its own."""

    @classmethod
    def setUpClass(cls):
        cls.env, cls.prefix = start_wine()
        cls.env.pop("DISPLAY", None)
        cls.env.pop("WAYLAND_DISPLAY", None)
        cls.work = tempfile.mkdtemp(prefix="ostrel-compression-wine-")
        cls.src = os.path.join(cls.work, "in")
        cls.expected = make_inputs(cls.src)

    @classmethod
    def tearDownClass(cls):
        stop_wine(cls.env, cls.prefix)
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_every_level_unzips(self):
        for level in LEVELS:
            with self.subTest(level=level):
                image = os.path.join(self.work, "l%d.exe" % level)
                mksfx(image, [self.src], "--level", str(level), stub=STUB64)
                out = os.path.join(self.work, "out%d" % level)
                os.makedirs(out)
                # Not through pipes: a process started on the way may hold them.
                r = subprocess.run(["wine", image, "-silent", "Z:" + out.replace("/", "\\")],
                                   env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, timeout=TIMEOUT)
                self.assertEqual(r.returncode, 0)
                self.assertEqual(tree(out), self.expected)
                shutil.rmtree(out)
                os.remove(image)


if __name__ == "__main__":
    unittest.main()
