#!/usr/bin/env python3
"""What a listing of the archive shows is what a self-extractor extracts and
starts, end to end with mksfx and sfxrun: folder entries whose data holds a
whole local record, a local entry the central directory does not list, and
the zone identifier of a downloaded image passed on to what it unzips.

mksfx itself refuses names that end in a backslash, so the smuggling images
are made from archives with a harmless name of the same length, which is
then patched in the finished image (the stub's check does not cover the
archive): such images exist, made by hand or by an earlier mksfx.
"""
import errno
import os
import struct
import subprocess
import sys
import unittest
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import (MKSFX, SFXRUN, STUB32, STUB64, WineCase, require_host_tools,  # noqa: E402
                    mksfx, run, tempdir, tree)
import parity  # noqa: E402

DAMAGED = ("Zip file is damaged, truncated, or has been changed since it was created.   "
           "If you downloaded this file, try downloading again.")
ZONE = "user.Zone.Identifier"
MARK = b"[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://example.com/setup.exe\r\n"


def local_record(name, data):
    """A stored entry's local header, name and data."""
    n = name.encode()
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, 0, 0, 0, 0x21, zlib.crc32(data),
                       len(data), len(data), len(n), 0) + n + data


def patched(path, old, new, count):
    """Replaces `old` by `new` (of the same length) in the file, where it
    occurs exactly `count` times, the first `count` occurrences."""
    with open(path, "rb") as f:
        data = f.read()
    assert len(old) == len(new) and data.count(old) >= count, (old, data.count(old))
    data = data.replace(old, new, count)
    with open(path, "wb") as f:
        f.write(data)


def sfxrun(image, folder, *options):
    """One run: (exit status, BOX texts, lines that start a program)."""
    r = run([SFXRUN, "--folder", folder, "--unzip", *options, image], timeout=60)
    lines = r.stdout.splitlines()
    return (r.returncode, [l.split(" | ", 1)[1] for l in lines if l.startswith("BOX ")],
            [l for l in lines if l.startswith(("EXEC ", "SHELL "))])


class Listing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_host_tools()

    def setUp(self):
        self.work = tempdir(self)

    def test_folder_entries_smuggle_no_entry(self):
        # (name in the listing, what its data hides, the after-unzip command)
        cases = [("zz\\", "setup.exe", ["--run", "setup.exe"]),
                 ("x\\", "hidden.txt", [])]
        for folder, hidden, options in cases:
            with self.subTest(folder):
                archive = os.path.join(self.work, hidden + ".zip")
                stand_in = folder[:-1] + "_"
                with zipfile.ZipFile(archive, "w") as z:
                    z.writestr(stand_in, local_record(hidden, b"MZ not in any listing"))
                    z.writestr("readme.txt", b"listed")
                image = mksfx(os.path.join(self.work, hidden + ".exe"), [], "--zip", archive,
                              *options)
                patched(image, stand_in.encode(), folder.encode(), 2)
                # Every other reader lists the backslashed name as a file
                # whose content is the hidden record, and nothing else.
                with zipfile.ZipFile(image) as z:
                    self.assertEqual(z.namelist(), [folder, "readme.txt"])
                out = os.path.join(self.work, "out-" + hidden)
                code, boxes, started = sfxrun(image, out)
                # 3: the after-unzip command, hidden and so never unzipped,
                # could not be started.
                self.assertEqual(code, 3 if options else 0, boxes)
                self.assertEqual(tree(out), {folder[:-1] + "/": None, "readme.txt": b"listed"})
                self.assertEqual(started, [])
                if options:
                    self.assertEqual(boxes, ["1 file(s) unzipped successfully",
                                             "Error 2 running command setup.exe"])

    def test_an_unlisted_local_entry_ends_the_run_as_damaged(self):
        src = os.path.join(self.work, "src")
        os.makedirs(src)
        for name in ("a.txt", "b.exe"):
            with open(os.path.join(src, name), "w") as f:
                f.write("content of " + name)
        image = mksfx(os.path.join(self.work, "sfx.exe"), [src + "/"], "--run", "b.exe")
        code, boxes, started = sfxrun(image, os.path.join(self.work, "good"))
        self.assertEqual((code, started), (0, ["SHELL - b.exe -"]), boxes)
        # The central directory now lists c.exe where the local header
        # holds b.exe: b.exe is an entry that no listing shows.
        with open(image, "rb") as f:
            data = f.read()
        central = data.index(b"PK\x01\x02")
        patched_data = data[:central] + data[central:].replace(b"b.exe", b"c.exe")
        with open(image, "wb") as f:
            f.write(patched_data)
        with zipfile.ZipFile(image) as z:
            self.assertEqual(z.namelist(), ["a.txt", "c.exe"])
        code, boxes, started = sfxrun(image, os.path.join(self.work, "bad"))
        self.assertEqual(code, 2, boxes)
        self.assertEqual(boxes, [DAMAGED])
        self.assertEqual(started, [])

    def test_every_file_unzipped_from_a_marked_image_carries_its_mark(self):
        src = os.path.join(self.work, "src")
        os.makedirs(os.path.join(src, "docs", "empty"))
        for name, data in (("setup.exe", b"MZ program"), ("docs/readme.txt", b"text"),
                           ("docs/nothing.bin", b"")):
            with open(os.path.join(src, name), "wb") as f:
                f.write(data)
        image = mksfx(os.path.join(self.work, "sfx.exe"), [src + "/"])
        try:
            os.setxattr(image, ZONE, MARK)
        except OSError as e:
            if e.errno in (errno.ENOTSUP, errno.EOPNOTSUPP):
                self.skipTest("the file system keeps no extended attributes")
            raise
        for marked in (True, False):
            with self.subTest(marked=marked):
                if not marked:
                    os.removexattr(image, ZONE)
                out = os.path.join(self.work, "out%d" % marked)
                code, boxes, _ = sfxrun(image, out)
                self.assertEqual(code, 0, boxes)
                self.assertEqual(tree(out), tree(src))
                for name, data in tree(out).items():
                    attributes = os.listxattr(os.path.join(out, name))
                    if data is None or not marked:
                        self.assertNotIn(ZONE, attributes, name)
                    else:
                        self.assertEqual(os.getxattr(os.path.join(out, name), ZONE), MARK, name)

    def test_an_image_that_is_a_fifo_is_refused_at_once(self):
        fifo = os.path.join(self.work, "fifo.exe")
        os.mkfifo(fifo)
        r = run([SFXRUN, "--folder", self.work, "--unzip", fifo], timeout=30)
        self.assertEqual(r.returncode, 66, r.stderr)


SIGNATURE = bytes([0x4B, 0x52, 0x56, 0x01, 0x73, 0x66, 0x78, 0x02])


def shaped_images(work, stub):
    """Each shape of parity.SHAPES as a self-extractor: a finished image (no
    stub check, so that its end-record field can be set again) whose
    archive is replaced by the shape, set to start payload.bat."""
    src = os.path.join(work, "src-shapes")
    os.makedirs(src, exist_ok=True)
    with open(os.path.join(src, "readme.txt"), "wb") as f:
        f.write(parity.A)
    base = mksfx(os.path.join(work, "base.exe"), [src + "/"], "--no-crc", "--run",
                 "payload.bat", stub=stub)
    with open(base, "rb") as f:
        finished = f.read()
    start = finished.index(b"PK\x03\x04")
    block = finished.index(SIGNATURE)
    images = {}
    for name, shape in parity.SHAPES.items():
        data = bytearray(finished[:start] + shape(start))
        # The walk's end record: the first one after the archive's start.
        struct.pack_into("<I", data, block + 20, data.index(b"PK\x05\x06", start))
        images[name] = os.path.join(work, name + ".exe")
        with open(images[name], "wb") as f:
            f.write(data)
    return images


class ParityShapes(unittest.TestCase):
    """Images that show every reader readme.txt with content A while a walk
    of their local headers meets other content or an unlisted payload.bat:
    the run ends as damaged, writes nothing, starts nothing."""

    @classmethod
    def setUpClass(cls):
        require_host_tools()

    def test_readers_list_readme_alone_and_the_run_writes_nothing(self):
        work = tempdir(self)
        for name, image in shaped_images(work, STUB32).items():
            with self.subTest(name):
                with zipfile.ZipFile(image) as z:
                    self.assertEqual(z.namelist(), ["readme.txt"])
                    self.assertEqual(z.read("readme.txt"), parity.A)
                listed = run(["unzip", "-Z1", image]).stdout.split()
                self.assertEqual(listed, ["readme.txt"])
                out = os.path.join(work, "out-" + name)
                code, boxes, started = sfxrun(image, out)
                self.assertEqual((code, boxes, started), (2, [DAMAGED], []))
                self.assertEqual(tree(out) if os.path.exists(out) else {}, {})


class WineParityShapes(WineCase):
    """The same images with the x86-64 stub, silent under wine64."""

    def test_the_stub_ends_each_as_damaged_and_writes_nothing(self):
        for name, image in shaped_images(self.work, STUB64).items():
            with self.subTest(name):
                out = os.path.join(self.work, "out-" + name)
                log = os.path.join(self.work, name + ".log")
                r = subprocess.run(["wine", image, "-silent", "-log",
                                    "Z:" + log.replace("/", "\\"),
                                    "Z:" + out.replace("/", "\\")],
                                   env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, timeout=300)
                self.assertEqual(r.returncode, 2)
                with open(log, "rb") as f:
                    lines = f.read().decode("latin-1").split("\r\n")
                self.assertIn("Ostrel Self-Extractor | " + DAMAGED, lines)
                self.assertEqual(tree(out) if os.path.exists(out) else {}, {})


class WineZone(WineCase):
    """The Win32 layer under wine64, which keeps no streams of its own but
    takes a name "file:stream" for a file of that name beside the file: an
    image with such a neighbour stands for a marked one."""

    def test_a_marked_image_marks_what_it_unzips_and_an_unmarked_one_nothing(self):
        os.makedirs(os.path.join(self.src, "docs"))
        for name in ("a.txt", "docs/b.txt"):
            with open(os.path.join(self.src, name), "w") as f:
                f.write("content of " + name)
        image = mksfx(os.path.join(self.work, "sfx.exe"), [self.src + "/"], stub=STUB64)
        for marked in (False, True):
            with self.subTest(marked=marked):
                if marked:
                    with open(image + ":Zone.Identifier", "wb") as f:
                        f.write(MARK)
                out = os.path.join(self.work, "out%d" % marked)
                r = subprocess.run(["wine", self.DRIVER, "--unzip", "--folder",
                                    "Z:" + out.replace("/", "\\"), "--",
                                    "Z:" + image.replace("/", "\\")],
                                   env=self.env, capture_output=True, text=True, errors="replace",
                                   timeout=300)
                self.assertIn("EXIT 0", r.stdout)
                expected = tree(self.src)
                if marked:
                    expected.update({name + ":Zone.Identifier": MARK
                                     for name, data in tree(self.src).items() if data is not None})
                self.assertEqual(tree(out), expected)


if __name__ == "__main__":
    unittest.main()
