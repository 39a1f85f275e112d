#!/usr/bin/env python3
"""Spanned sets end to end on the host: mksfx --span writes the disks,
sfxrun --disks plays the person who changes them when asked.

Each disk is a folder with its piece and a .windows-label file; sfxrun maps
drive A: to the first folder of the pile and puts the next one in at every
disk prompt, printing "DISK <n>". Hand-cut sets show the reading rules that
mksfx itself never needs: entry data cut at any byte, and a local header
begun at the end of one disk and read again whole from the next.
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import (MKSFX, SFXRUN, STUB32, STUB64, WineCase, require_host_tools,  # noqa: E402
                    run, tempdir, tree)

WRONG_DISK = ("The disk in the drive appears to be\\nmissing or has an incorrect label.\\n"
              "Insert disk number %d.")
INSERT_DISK = "Please insert disk %d in drive A:."
CORRUPT = "Ostrel Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error"


def make_source(folder, size=1_000_000):
    """Text, random data and one entry larger than a 100,000-byte disk."""
    rnd = random.Random(9)
    os.makedirs(os.path.join(folder, "docs", "empty"))
    with open(os.path.join(folder, "docs", "readme.txt"), "w") as f:
        f.write("".join("line %d of a readable text\n" % i for i in range(size // 60)))
    with open(os.path.join(folder, "random.bin"), "wb") as f:
        f.write(rnd.randbytes(size // 3))
    for i in range(40):
        with open(os.path.join(folder, "docs", "small%02d.txt" % i), "wb") as f:
            f.write(rnd.randbytes(rnd.randrange(0, 3000)))
    with open(os.path.join(folder, "big.bin"), "wb") as f:
        f.write(rnd.randbytes(size // 4) * 2)


def span(out, inputs, *options):
    """Writes a set beside out/SETUP.exe; returns its disk folders in order."""
    os.makedirs(out, exist_ok=True)
    r = run([MKSFX, "--stub", STUB32, *options, "-o", os.path.join(out, "SETUP.exe"), *inputs])
    if r.returncode != 0:
        raise AssertionError("mksfx failed: " + r.stderr)
    disks = sorted((d for d in os.listdir(out) if d.startswith("disk")), key=lambda d: int(d[4:]))
    return [os.path.join(out, d) for d in disks]


def extract(pile, folder, *answers, image=None, keep=("BOX ", "DISK ")):
    """One run with the disks put in as the pile says; (exit code, its
    lines that start with one of `keep`)."""
    args = [SFXRUN, "--disks", "A=" + ",".join(pile), "--folder", folder, "--unzip"]
    for a in answers:
        args += ["--answer", a]
    r = run(args + [image or os.path.join(pile[0], "SETUP.EXE")], timeout=120)
    return r.returncode, [l for l in r.stdout.splitlines() if l.startswith(keep)]


def box_texts(lines):
    return [l.split(" | ", 1)[1] for l in lines if l.startswith("BOX ")]


def joined(disks):
    """The archive a .ZIP set carries, its pieces joined."""
    pieces = []
    for d in disks:
        with open(os.path.join(d, "SETUP.ZIP"), "rb") as f:
            pieces.append(f.read())
    return b"".join(pieces)


def local_records(archive):
    """(offset, header length, data length) of each local record, in order."""
    at, out = 4, []  # after the spanning marker
    while archive[at:at + 4] == b"PK\x03\x04":
        size, n, e = struct.unpack_from("<I", archive, at + 18)[0], *struct.unpack_from(
            "<HH", archive, at + 26)
        out.append((at, 30 + n + e, size))
        at += 30 + n + e + size
    return out


def cut(archive, ranges):
    """archive[a:b] for each (a, b) of `ranges`, with the places in the
    central directory made what a spanning writer gives: each local header's
    disk and its offset in that disk's file (the first piece that holds the
    header's first byte), and the directory's own in the end record."""
    def place(x):
        for disk, (a, b) in enumerate(ranges):
            if a <= x < b:
                return disk, x - a
        return 0xFFFF, 0xFFFFFFFF  # in no piece: a place no walk meets
    data = bytearray(archive)
    end = data.rindex(b"PK\x05\x06")
    count, size = struct.unpack_from("<HI", data, end + 10)
    at = start = end - size
    for _ in range(count):
        n, e, c = struct.unpack_from("<HHH", data, at + 28)
        disk, offset = place(struct.unpack_from("<I", data, at + 42)[0])
        struct.pack_into("<H", data, at + 34, disk)
        struct.pack_into("<I", data, at + 42, offset)
        at += 46 + n + e + c
    disk, offset = place(start)
    struct.pack_into("<HH", data, end + 4, place(end)[0], disk)
    struct.pack_into("<I", data, end + 16, offset)
    return [bytes(data[a:b]) for a, b in ranges]


def hand_cut(disks, pieces, labels=True):
    """Replaces the .ZIP pieces of a set (disk 1's image stays) by `pieces`."""
    for d in disks[1:]:
        shutil.rmtree(d)
    base = os.path.dirname(disks[0])
    folders = [disks[0]] + [os.path.join(base, "disk%d" % (i + 1)) for i in range(1, len(pieces))]
    for i, (folder, piece) in enumerate(zip(folders, pieces)):
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "SETUP.ZIP"), "wb") as f:
            f.write(piece)
        label = os.path.join(folder, ".windows-label")
        if labels:
            with open(label, "w") as f:
                f.write("PKBACK# %03d" % (i + 1))
        elif os.path.exists(label):
            os.remove(label)
    return folders


class Unseekable:
    """A file a streaming writer cannot seek in: each entry gets a data
    descriptor."""

    def __init__(self, f):
        self.f = f

    def write(self, b):
        return self.f.write(b)

    def flush(self):
        self.f.flush()


class SetCase(unittest.TestCase):
    """A work folder with a source folder in it, once the tools are there."""

    @classmethod
    def setUpClass(cls):
        require_host_tools()

    def setUp(self):
        self.work = tempdir(self)
        self.src = os.path.join(self.work, "src")


class WholeSets(SetCase):
    """What a set written by mksfx extracts to."""

    def setUp(self):
        super().setUp()
        make_source(self.src)

    def test_a_folder_over_disks_of_100000_bytes_extracts_whole(self):
        for parts in ([], ["--span-exe"]):
            with self.subTest(parts=parts):
                out = os.path.join(self.work, "out%d" % len(parts))
                disks = span(os.path.join(self.work, "set%d" % len(parts)), [self.src + "/"],
                             "--span", "100000", *parts)
                self.assertGreater(len(disks), 5)
                ext = ".EXE" if parts else ".ZIP"
                for i, d in enumerate(disks):
                    names = sorted(os.listdir(d))
                    expect = [".windows-label", "SETUP.EXE"]
                    if i == 0 and not parts:
                        expect.append("SETUP.ZIP")
                    elif i > 0:
                        expect = [".windows-label", "SETUP" + ext]
                    self.assertEqual(names, expect)
                    self.assertLessEqual(sum(os.path.getsize(os.path.join(d, n)) for n in names
                                             if n != ".windows-label"), 100000)
                    with open(os.path.join(d, ".windows-label")) as f:
                        self.assertEqual(f.read(), "PKBACK# %03d" % (i + 1))
                code, lines = extract(disks, out, keep=("BOX ", "STATUS "))
                self.assertEqual(code, 0, lines)
                self.assertEqual(tree(out), tree(self.src))
                # The Meter is up from the start of the run, so the status
                # line never names an entry.
                self.assertEqual([l for l in lines if l.startswith("STATUS ")],
                                 ["STATUS %d file(s) unzipped successfully" % len(
                                     [v for v in tree(self.src).values() if v is not None])])
                # The person was asked for each later disk once, by number.
                self.assertEqual(box_texts(lines)[:-1],
                                 [INSERT_DISK % n for n in range(2, len(disks) + 1)])

    def test_a_shorter_set_is_not_written_over_a_longer_one(self):
        out = os.path.join(self.work, "set")
        disks = span(out, [self.src + "/"], "--span", "200000")
        r = run([MKSFX, "--stub", STUB32, "--span", "400000", "-o",
                 os.path.join(out, "SETUP.exe"), self.src + "/"])
        self.assertEqual(r.returncode, 1)
        self.assertIn("holds a disk of an earlier set: remove it first", r.stderr)
        self.assertEqual(span(out, [self.src + "/"], "--span", "200000"), disks)

    def test_a_zip_set_is_a_split_archive_that_other_tools_join(self):
        if not shutil.which("zip") or not shutil.which("unzip"):
            self.skipTest("Info-ZIP zip and unzip are needed")
        disks = span(os.path.join(self.work, "set"), [self.src + "/"], "--span", "100000")
        j = os.path.join(self.work, "join")
        os.makedirs(j)
        for i, d in enumerate(disks):
            name = "x.zip" if i == len(disks) - 1 else "x.z%02d" % (i + 1)
            shutil.copy(os.path.join(d, "SETUP.ZIP"), os.path.join(j, name))
        r = run(["zip", "-s", "0", "x.zip", "--out", "whole.zip"], cwd=j)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        r = run(["unzip", "-q", "whole.zip", "-d", "out"], cwd=j)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(tree(os.path.join(j, "out")), tree(self.src))

    def test_archives_of_other_tools_spanned_over_three_disks_extract_whole(self):
        makers = {"python": None}
        if shutil.which("zip"):
            makers["info-zip"] = ["zip", "-qr", "-9"]
        if shutil.which("7z"):
            makers["7-zip"] = ["7z", "a", "-tzip", "-bd", "-bso0"]
        for maker, command in makers.items():
            with self.subTest(maker=maker):
                archive = os.path.join(self.work, maker + ".zip")
                if command:
                    subprocess.run(command + [archive, "."], cwd=self.src, check=True)
                else:
                    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
                        for base, dirs, files in os.walk(self.src):
                            for n in dirs + files:
                                p = os.path.join(base, n)
                                z.write(p, os.path.relpath(p, self.src))
                # Disk 1 also holds the image: the stub and a little more.
                size = (os.path.getsize(archive) + os.path.getsize(STUB32) + 1_000) // 3 + 2_000
                disks = span(os.path.join(self.work, "set-" + maker), [], "--zip", archive,
                             "--span", str(size))
                self.assertEqual(len(disks), 3)
                out = os.path.join(self.work, "out-" + maker)
                code, lines = extract(disks, out)
                self.assertEqual(code, 0, lines)
                self.assertEqual(tree(out), tree(self.src))

    def test_cuts_at_every_kind_of_place_leave_a_set_that_reads_whole(self):
        # Entries written by a streaming writer carry data descriptors; many
        # small ones put disk ends beside headers, data and descriptors, and
        # the sizes move the ends across them byte by byte in effect.
        src = os.path.join(self.work, "small")
        os.makedirs(src)
        rnd = random.Random(5)
        for i in range(60):
            with open(os.path.join(src, "f%02d.bin" % i), "wb") as f:
                f.write(rnd.randbytes(rnd.randrange(0, 1500)))
        archive = os.path.join(self.work, "streamed.zip")

        with open(archive, "wb") as raw, zipfile.ZipFile(Unseekable(raw), "w",
                                                         zipfile.ZIP_DEFLATED) as z:
            for name in sorted(os.listdir(src)):
                z.write(os.path.join(src, name), name)
        # The first disk holds the self-extractor, whose size moves with the
        # stub's: the cuts start a few kilobytes past it.
        first = os.path.getsize(STUB32) + 5_600
        for i, size in enumerate(range(first, first + 30 * 331, 331)):
            parts = ["--span-exe"] if i % 2 else []
            with self.subTest(size=size, parts=parts):
                disks = span(os.path.join(self.work, "cut%d" % size), [], "--zip", archive,
                             "--span", str(size), *parts)
                out = os.path.join(self.work, "out%d" % size)
                code, lines = extract(disks, out)
                self.assertEqual(code, 0, lines)
                self.assertEqual(tree(out), tree(src))


class HandCutSets(SetCase):
    """Sets cut by hand, and the person's answers at the disk prompts."""

    def setUp(self):
        super().setUp()
        os.makedirs(self.src)
        rnd = random.Random(3)
        # a.bin's length is no multiple of 4, so a walk that lost its place
        # in its data cannot fall back in step with the records by chance.
        self.files = {"a.bin": rnd.randbytes(30_001), "b.txt": b"second entry\n" * 50,
                      "c.txt": b"third"}
        for name, data in self.files.items():
            with open(os.path.join(self.src, name), "wb") as f:
                f.write(data)
        self.out = os.path.join(self.work, "out")

    def four_disks(self, labels=True):
        """Entry a.bin's stored data cut once inside a 2048-byte chunk and
        once at a chunk's end; b.txt's header begun at the end of disk 3 and
        read again whole from disk 4."""
        disks = span(os.path.join(self.work, "set"), [self.src + "/"], "--store", "--span", "10000000")
        archive = joined(disks)
        (a_at, a_head, _), (b_at, _, _), _ = local_records(archive)
        data = a_at + a_head
        # The first cut falls inside a chunk (a short read that is used),
        # the second at a chunk's end (a read that brings nothing).
        cut1, cut2 = data + 1000, data + 5 * 2048
        # The signature of b.txt stands on disk 2, before 10 bytes of its
        # header that are dropped; disk 3 starts with the header again.
        pieces = cut(archive, [(0, cut1), (cut1, cut2), (cut2, b_at + 14), (b_at + 4, len(archive))])
        self.assertLess(cut2, b_at)
        return hand_cut(disks, pieces, labels)

    def test_data_and_a_header_cut_at_disk_ends_extract_whole(self):
        disks = self.four_disks()
        code, lines = extract(disks, self.out)
        self.assertEqual(code, 0, lines)
        self.assertEqual(tree(self.out), {k: v for k, v in self.files.items()})
        self.assertEqual(box_texts(lines)[:-1], [INSERT_DISK % n for n in (2, 3, 4)])

    def test_the_wrong_disk_first_is_asked_for_again(self):
        d1, d2, d3, d4 = self.four_disks()
        code, lines = extract([d1, d3, d2, d3, d4], self.out, "ok", "ok", "ok", "ok")
        self.assertEqual(code, 0, lines)
        self.assertEqual(tree(self.out), self.files)
        self.assertEqual([l.split(" | ")[-1] for l in lines[:-1]],
                         [INSERT_DISK % 2, "DISK 2", INSERT_DISK % 2, "DISK 3",
                          INSERT_DISK % 3, "DISK 4", INSERT_DISK % 4, "DISK 5"])

    def test_disks_without_labels_are_taken_with_ignore(self):
        d1, d2, d3, d4 = self.four_disks(labels=False)
        # Start-up asks for disk 1 twice and the run once more.
        code, lines = extract([d1, d1, d1, d1, d2, d3, d4], self.out, *["ignore"] * 6)
        self.assertEqual(code, 0, lines)
        self.assertEqual(tree(self.out), self.files)
        self.assertEqual(box_texts(lines)[:-1], [WRONG_DISK % n for n in (1, 1, 1, 2, 3, 4)])
        self.assertTrue(all(l.startswith("BOX 22 ") for l in lines if "Insert disk number" in l))

    def test_an_entry_kept_at_the_overwrite_question_is_passed_over_across_disks(self):
        disks = self.four_disks()
        os.makedirs(self.out)
        with open(os.path.join(self.out, "a.bin"), "wb") as f:
            f.write(b"kept")
        code, lines = extract(disks, self.out, "no")
        self.assertEqual(code, 0, lines)
        self.assertEqual(tree(self.out), dict(self.files, **{"a.bin": b"kept"}))
        self.assertEqual(box_texts(lines)[1:-1], [INSERT_DISK % n for n in (2, 3, 4)])
        self.assertIn("2 file(s) unzipped successfully", box_texts(lines)[-1])

    def test_empty_disks_inside_an_entry_end_its_data_with_a_crc_report(self):
        # Disks 2 and 3 hold empty files where b.txt's deflated data goes on:
        # the entry's data ends there, once, and its CRC verdict says so.
        disks = span(os.path.join(self.work, "set"), [self.src + "/"], "--span", "10000000")
        archive = joined(disks)
        _, (b_at, b_head, _), _ = local_records(archive)
        at = b_at + b_head + 10
        d = hand_cut(disks, cut(archive, [(0, at), (at, at), (at, at), (at, len(archive))]))
        code, lines = extract(d, self.out)
        self.assertEqual(code, 2, lines)
        texts = box_texts(lines)
        self.assertEqual(texts[:2], [INSERT_DISK % 2, INSERT_DISK % 3])
        self.assertRegex(texts[-1], r"^ZIP damaged: file .*b\.txt: Bad CRC")
        self.assertEqual(len(texts), 3)

    def test_abort_cancel_and_a_missing_file_end_the_run(self):
        cases = [
            # (pile, answers, the last box shown)
            ("disk 2 without a label, Abort", ["1", "nolabel"], ["ok", "abort"], WRONG_DISK % 2),
            ("disk 3 for disk 2, Cancel", ["1", "3"], ["cancel"], INSERT_DISK % 2),
            ("no file on disk 2", ["1", "nofile"], ["ok"], CORRUPT),
            ("disk 1 unlabelled at start-up, Abort", ["nolabel1"], ["abort"], WRONG_DISK % 1),
            # A FIFO with no writer would hold the run for ever: it is no
            # file and no label.
            ("a FIFO as disk 2's file", ["1", "fifofile"], ["ok"], CORRUPT),
            ("a FIFO as disk 2's label, Abort", ["1", "fifolabel"], ["ok", "abort"], WRONG_DISK % 2),
        ]
        for name, pile, answers, last in cases:
            with self.subTest(name):
                d1, d2, d3, _ = self.four_disks()
                folders = {"1": d1, "2": d2, "3": d3, "nolabel": d2, "nofile": d2, "nolabel1": d1,
                           "fifofile": d2, "fifolabel": d2}
                if "nolabel" in pile:
                    os.remove(os.path.join(d2, ".windows-label"))
                if "nolabel1" in pile:
                    os.remove(os.path.join(d1, ".windows-label"))
                if "nofile" in pile:
                    os.remove(os.path.join(d2, "SETUP.ZIP"))
                for kind, file in (("fifofile", "SETUP.ZIP"), ("fifolabel", ".windows-label")):
                    if kind in pile:
                        os.remove(os.path.join(d2, file))
                        os.mkfifo(os.path.join(d2, file))
                shutil.rmtree(self.out, ignore_errors=True)
                code, lines = extract([folders[p] for p in pile], self.out, *answers)
                self.assertEqual(code, 2, lines)
                texts = box_texts(lines)
                self.assertEqual(texts[-1], last)
                self.assertNotIn("unzipped successfully", " ".join(texts))
                shutil.rmtree(os.path.dirname(d1))


class SkippedEntries(SetCase):
    """A walk that skips entries ends as a damaged archive, starts nothing
    and never reports success: the run reads the set's central directory
    after its entries, on the same disks and prompts, and compares what it
    lists with what the walk met. The set's twelve entries carry data
    descriptors (a streaming writer's), and their stored data is random."""

    DAMAGED = ("Zip file is damaged, truncated, or has been changed since it was created.   "
               "If you downloaded this file, try downloading again.")

    def setUp(self):
        super().setUp()
        os.makedirs(self.src)
        rnd = random.Random(12)
        self.files = {"f%02d.exe" % i: rnd.randbytes(rnd.randrange(500, 3000)) for i in range(12)}
        archive = os.path.join(self.work, "streamed.zip")
        with open(archive, "wb") as raw, zipfile.ZipFile(Unseekable(raw), "w") as z:
            for name, data in self.files.items():
                z.writestr(name, data)
        self.disks = span(os.path.join(self.work, "set"), [], "--zip", archive, "--span", "10000000",
                          "--run", "f00.exe")
        self.archive = joined(self.disks)
        self.out = os.path.join(self.work, "out")

    def records(self):
        """(offset, offset of the data descriptor) of each local record, and
        the offset of the central directory."""
        at, out = 4, []
        while self.archive[at:at + 4] == b"PK\x03\x04":
            flags, size, n, e = struct.unpack_from("<H10xIxxxxHH", self.archive, at + 6)
            self.assertTrue(flags & 8)
            end = at + 30 + n + e + size
            out.append((at, end))
            at = end + 16
        self.assertEqual(self.archive[at:at + 4], b"PK\x01\x02")
        return out, at

    def run_set(self, pieces, pile, *answers, unlabelled=()):
        disks = hand_cut(self.disks, pieces)
        for i in unlabelled:
            os.remove(os.path.join(disks[i], ".windows-label"))
        shutil.rmtree(self.out, ignore_errors=True)
        return extract([disks[i] for i in pile], self.out, *answers,
                       keep=("BOX ", "DISK ", "SHELL ", "EXEC "))

    def test_the_set_read_whole_starts_its_command(self):
        records, _ = self.records()
        cuts = [records[i][0] for i in (4, 8)]
        ends = [0] + cuts + [len(self.archive)]
        code, lines = self.run_set(cut(self.archive, list(zip(ends, ends[1:]))), [0, 1, 2])
        self.assertEqual(code, 0, lines)
        self.assertEqual(tree(self.out), self.files)
        self.assertEqual(lines[-2:], ["BOX 0 Ostrel Self-Extractor | 12 file(s) unzipped successfully",
                                      "SHELL - f00.exe -"])

    def test_an_unlabelled_wrong_disk_taken_with_ignore(self):
        # Cut at record boundaries; asked for disk 2, the person puts in disk
        # 4, which has lost its label, and answers Ignore.
        records, _ = self.records()
        cuts = [0] + [records[i][0] for i in (3, 6, 9)] + [len(self.archive)]
        pieces = cut(self.archive, list(zip(cuts, cuts[1:])))
        code, lines = self.run_set(pieces, [0, 3], "ok", "ignore", unlabelled=[3])
        self.assertEqual(code, 2, lines)
        self.assertEqual(box_texts(lines), [INSERT_DISK % 2, WRONG_DISK % 2, self.DAMAGED])
        self.assertEqual(sorted(tree(self.out)), sorted(list(self.files)[:3] + list(self.files)[9:]))

    def test_a_signature_or_a_descriptor_cut_at_an_odd_place(self):
        # The next disk starts inside the record, so the walk goes on out of
        # step, four bytes at a time, until it falls on a signature again:
        # each cut is chosen where it falls on a later record or on the
        # central directory, where the walk once ended as if complete.
        records, central = self.records()

        def first_cut(kind, into):
            for k in range(1, len(records) - 1):
                start = records[k][kind] + into
                later = [at for at, _ in records[k + 1:]] + [central]
                if any((at - start) % 4 == 0 for at in later):
                    return start
            self.fail("no place to cut")

        for what, kind, into in (("signature", 0, 2), ("descriptor", 1, 5)):
            with self.subTest(what):
                at = first_cut(kind, into)
                code, lines = self.run_set(cut(self.archive, [(0, at), (at, len(self.archive))]),
                                           [0, 1])
                self.assertEqual(code, 2, lines)
                self.assertEqual(box_texts(lines), [INSERT_DISK % 2, self.DAMAGED])
                self.assertLess(len(tree(self.out)), len(self.files))


class WineSpan(WineCase):
    """A two-disk set through the real Win32 layer under wine64. Wine keeps
    a drive's label for the life of its server, so these disks carry none:
    every prompt is message 4, answered Ignore, and the folder behind drive
    A: is changed while the prompt for disk 2 is up."""

    def test_a_two_disk_set_extracts_with_ignore_at_each_prompt(self):
        src = os.path.join(self.work, "two")
        make_source(src, 120_000)
        os.makedirs(os.path.join(self.work, "set"))
        r = run([MKSFX, "--stub", STUB64, "--span", "150000", "-o",
                 os.path.join(self.work, "set", "SETUP.exe"), src + "/"])
        self.assertEqual(r.returncode, 0, r.stderr)
        disks = [os.path.join(self.work, "set", "disk%d" % n) for n in (1, 2)]
        self.assertFalse(os.path.exists(os.path.join(self.work, "set", "disk3")))
        for d in disks:
            os.remove(os.path.join(d, ".windows-label"))
        drive = os.path.join(self.prefix, "dosdevices", "a:")

        def put_in(disk):
            link = drive + ".new"
            os.symlink(disk, link)
            os.replace(link, drive)

        put_in(disks[0])
        out = os.path.join(self.work, "out")
        lines = []
        with subprocess.Popen(
                ["wine", self.DRIVER, "--pause-at-box", *["--answer", "ignore"] * 4, "--unzip",
                 "--folder", "Z:" + out.replace("/", "\\"), "--", "A:\\SETUP.EXE"],
                env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                errors="replace") as driver:
            try:
                for line in driver.stdout:
                    line = line.rstrip("\n")
                    lines.append(line)
                    if line.startswith("BOX "):
                        # The person changes the disk while asked for it.
                        if line.endswith("Insert disk number 2."):
                            put_in(disks[1])
                        driver.stdin.write("\n")
                        driver.stdin.flush()
                driver.wait(timeout=60)
            finally:
                if driver.poll() is None:
                    driver.kill()
        boxes = box_texts(lines)
        self.assertEqual(boxes, [WRONG_DISK % n for n in (1, 1, 1, 2)] +
                         ["%d file(s) unzipped successfully" % len(
                             [f for f, v in tree(src).items() if v is not None])], lines)
        self.assertEqual(lines[-1], "EXIT 0")
        self.assertEqual(tree(out), tree(src))


if __name__ == "__main__":
    unittest.main()
