#!/usr/bin/env python3
"""Interoperability of mksfx's self-extractors with other ZIP tools.

mksfx wraps archives written by other tools (Info-ZIP zip, Python's zipfile,
the shared corpus) and folders of its own inputs into a real stub; the
results must open with no warning in unzip, 7z, bsdtar and Python's zipfile,
and extract to the same bytes. The PE side of the image is checked with code
written here, apart from mksfx's.

Environment: OSTREL_BUILD, the host build folder holding mksfx; OSTREL_STUB,
the stub to use (default: OSTREL_BUILD/../win32/sfxstub.exe). Tests skip when
either is missing. Runs from any working folder.
"""

import io
import os
import pathlib
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

HERE = pathlib.Path(__file__).resolve().parent
BUILD = pathlib.Path(os.environ.get("OSTREL_BUILD", HERE.parent.parent / "build" / "host"))
MKSFX = BUILD / "mksfx"
SFXRUN = BUILD / "sfxrun"  # the stub's engine, built for the host
STUB = pathlib.Path(os.environ.get("OSTREL_STUB", BUILD.parent / "win32" / "sfxstub.exe"))
CORPUS = pathlib.Path(os.environ.get(
    "OSTREL_ZIP_CORPUS", HERE.parent.parent.parent / "shared" / "testdata" / "zip-corpus"))

SIGNATURE = bytes([0x4B, 0x52, 0x56, 0x01, 0x73, 0x66, 0x78, 0x02])
SFX_CUSTOM_CAPTION = 0x10
SFX_AUTO = 0x200
SFX_CRC_AFTER_HEADERS = 0x800


def have(tool):
    return shutil.which(tool) is not None


def run(args, **kwargs):
    return subprocess.run([str(a) for a in args], capture_output=True, text=True,
                          errors="replace", **kwargs)


def mksfx(*args):
    return run([MKSFX, "--stub", STUB, *args])


# --- the PE side, read independently of mksfx --------------------------------

def u16(b, at):
    return struct.unpack_from("<H", b, at)[0]


def u32(b, at):
    return struct.unpack_from("<I", b, at)[0]


def pe_checksum(image, field):
    """32-bit little-endian sums folded to 16 bits, plus the length."""
    data = bytearray(image)
    data[field:field + 4] = b"\0\0\0\0"
    if len(data) % 4:
        data += b"\0" * (4 - len(data) % 4)
    total = sum(struct.unpack("<%dI" % (len(data) // 4), data))
    while total > 0xFFFF:
        total = (total & 0xFFFF) + (total >> 16)
    return total + len(image)


class Image:
    """The fields of a finished self-extractor that the tests look at."""

    def __init__(self, data):
        self.data = data
        self.pe = u32(data, 0x3C)
        self.opt = self.pe + 24
        self.sections = u16(data, self.pe + 6)
        table = self.opt + u16(data, self.pe + 20)
        self.payload_header = table + 40 * (self.sections - 1)
        assert data.count(SIGNATURE) >= 1
        self.block = data.index(SIGNATURE)

    def field(self, offset, size=4):
        return (u32 if size == 4 else u16)(self.data, self.block + offset)

    def stub_crc_region(self):
        start = self.pe + 248 if self.field(0x1C) & SFX_CRC_AFTER_HEADERS else 0
        region = bytearray(self.data[start:self.field(0x0C)])
        at = self.block + 8 - start
        region[at:at + 4] = b"\0\0\0\0"
        return zlib.crc32(region)


# --- making archives with other tools --------------------------------------------

def make_tree(root):
    """A folder with the cases that matter: text, noise, an empty file, an
    empty folder, nesting and spaces. (Names are ASCII: names in other
    scripts are test_utf8names.py's and test_codepage.py's; the corpus's
    utf8-*.zip cover flagged names through --zip.)"""
    rng = random.Random(5)
    files = {
        "readme.txt": b"".join(b"line %d of the readme\n" % i for i in range(400)),
        "noise.bin": bytes(rng.getrandbits(8) for _ in range(5000)),
        "empty.txt": b"",
        "sub/deeper/data.csv": b"a,b,c\n" * 300,
        "sub/with space.txt": b"spaced out\n",
    }
    for name, data in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    (root / "sub" / "empty").mkdir()
    return files


def tree_contents(root):
    """Files with their bytes, folders as None, relative '/' names."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(root):
        rel = pathlib.Path(dirpath).relative_to(root)
        for d in dirnames:
            found[(rel / d).as_posix() + "/"] = None
        for f in filenames:
            found[(rel / f).as_posix()] = (pathlib.Path(dirpath) / f).read_bytes()
    return found


class Unseekable(io.RawIOBase):
    """A write-only stream: zipfile then streams entries with data descriptors."""

    def __init__(self, f):
        self.f = f

    def writable(self):
        return True

    def write(self, b):
        return self.f.write(b)


def python_zip(path, tree, compression, streamed):
    with open(path, "wb") as f:
        target = Unseekable(f) if streamed else f
        with zipfile.ZipFile(target, "w", compression=compression) as z:
            for name in sorted(tree):
                with z.open(name, "w") as w:
                    w.write(tree[name])


def info_zip(path, source, level):
    result = run(["zip", "-q", "-r", "-%d" % level, path, "."], cwd=source)
    assert result.returncode == 0, result.stderr


# --- what the readers say ----------------------------------------------------------

class ReaderChecks:
    def assert_readers_accept(self, exe):
        if have("unzip"):
            r = run(["unzip", "-t", exe])
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            self.assertNotIn("warning", (r.stdout + r.stderr).lower())
            self.assertNotIn("extra bytes", r.stdout + r.stderr)
        if have("7z"):
            for args in (["7z", "t", exe], ["7z", "t", "-tzip", exe]):
                r = run(args)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertNotIn("warning", (r.stdout + r.stderr).lower(), args)
                self.assertIn("Everything is Ok", r.stdout)
        if have("bsdtar"):
            r = run(["bsdtar", "-tf", exe])
            self.assertEqual((r.returncode, r.stderr), (0, ""))
        with zipfile.ZipFile(exe) as z:
            self.assertIsNone(z.testzip())

    def assert_unzips_to(self, exe, expected):
        if not have("unzip"):
            self.skipTest("no unzip")
        with tempfile.TemporaryDirectory() as out:
            r = run(["unzip", "-qq", "-o", exe, "-d", out])
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            got = tree_contents(pathlib.Path(out))
        # A reader recreates parent folders that an archive does not list.
        implied = {n for n, v in got.items() if v is None and n not in expected}
        self.assertEqual({n: v for n, v in got.items() if n not in implied}, expected)

    def assert_image_sound(self, exe):
        """PE checksum, StubCrc, the payload section and the parameter block."""
        img = Image(pathlib.Path(exe).read_bytes())
        data = img.data
        self.assertEqual(len(data) % 512, 0)
        self.assertEqual(u32(data, img.opt + 64), pe_checksum(data, img.opt + 64))
        crc = img.field(0x08)
        self.assertIn(crc, (0, img.stub_crc_region()))
        header = img.payload_header
        self.assertEqual(data[header:header + 8], b"_ostrel_")
        self.assertEqual(u32(data, header + 36), 0xE2000040)
        strings_at = u32(data, header + 20)
        self.assertEqual(img.field(0x10), strings_at)
        self.assertEqual(u32(data, header + 16), len(data) - strings_at)
        strings = data[strings_at:img.field(0x0C)]
        self.assertEqual(strings.count(b"\0"), 5)
        self.assertTrue(strings.endswith(b"\0"))
        self.assertEqual(strings.split(b"\0")[1], b"Ostrel mksfx")
        end = img.field(0x14)
        self.assertEqual(data[end:end + 4], b"PK\x05\x06")
        # The loader maps only the header strings (the stub reads the archive
        # from the file); only zeros follow the end record and its comment.
        self.assertEqual(u32(data, header + 8), img.field(0x0C) - strings_at)
        comment = int.from_bytes(data[end + 20:end + 22], "little")
        self.assertLessEqual(len(data[end + 22:].rstrip(b"\0")), comment)
        align = u32(data, img.opt + 32)
        self.assertEqual(u32(data, img.opt + 56),
                         (u32(data, header + 12) + len(strings) + align - 1) // align * align)
        self.assertEqual(img.field(0x2A, 2), 0xFFFF)
        self.assertEqual(img.field(0x36), u32(data, img.opt + 16))
        with zipfile.ZipFile(exe) as z:
            self.assertEqual(img.field(0x18), sum(i.file_size for i in z.infolist()) & 0xFFFFFFFF)
        if have("objdump"):
            r = run(["objdump", "-h", exe])
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("_ostrel_", r.stdout)
        return img


def needs_tools(test):
    reasons = []
    if not MKSFX.is_file():
        reasons.append("no mksfx in OSTREL_BUILD (%s)" % BUILD)
    if not STUB.is_file():
        reasons.append("no stub at OSTREL_STUB (%s)" % STUB)
    return unittest.skipIf(reasons, "; ".join(reasons))(test)


@needs_tools
class WrapsArchivesFromOtherTools(unittest.TestCase, ReaderChecks):
    def setUp(self):
        self.tmp = pathlib.Path(tempfile.mkdtemp(prefix="mksfx-interop-"))
        self.addCleanup(shutil.rmtree, self.tmp)
        self.source = self.tmp / "source"
        self.files = make_tree(self.source)

    def wrap_and_check(self, archive):
        with zipfile.ZipFile(archive) as z:
            expected = {i.filename: (None if i.is_dir() else z.read(i)) for i in z.infolist()}
        exe = self.tmp / (archive.stem + ".exe")
        r = mksfx("-o", exe, "--zip", archive)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assert_readers_accept(exe)
        self.assert_unzips_to(exe, expected)
        self.assert_image_sound(exe)

    def test_info_zip(self):
        if not have("zip"):
            self.skipTest("no zip")
        for level in (0, 1, 6, 9):
            with self.subTest(level=level):
                archive = self.tmp / ("infozip-%d.zip" % level)
                info_zip(archive, self.source, level)
                self.wrap_and_check(archive)

    def test_python_zipfile(self):
        for compression in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
            for streamed in (False, True):
                with self.subTest(compression=compression, streamed=streamed):
                    archive = self.tmp / ("py-%d-%d.zip" % (compression, streamed))
                    python_zip(archive, self.files, compression, streamed)
                    with zipfile.ZipFile(archive) as z:
                        flags = {i.flag_bits & 8 for i in z.infolist()}
                    self.assertEqual(flags, {8} if streamed else {0})
                    self.wrap_and_check(archive)

    def test_archive_comment_is_kept(self):
        archive = self.tmp / "commented.zip"
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("a.txt", b"a")
            z.comment = b"kept as it was"
        exe = self.tmp / "commented.exe"
        self.assertEqual(mksfx("-o", exe, "--zip", archive).returncode, 0)
        with zipfile.ZipFile(exe) as z:
            self.assertEqual(z.comment.rstrip(b"\0"), b"kept as it was")
        self.assert_readers_accept(exe)


@needs_tools
class BuildsFromFolders(unittest.TestCase, ReaderChecks):
    def setUp(self):
        self.tmp = pathlib.Path(tempfile.mkdtemp(prefix="mksfx-interop-"))
        self.addCleanup(shutil.rmtree, self.tmp)
        self.source = self.tmp / "source"
        make_tree(self.source)

    def test_levels(self):
        expected = tree_contents(self.source)
        for option in (["--store"], ["--level", "1"], [], ["--level", "9"]):
            with self.subTest(option=option):
                exe = self.tmp / "out.exe"
                r = mksfx("-o", exe, *option, self.source)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assert_readers_accept(exe)
                self.assert_unzips_to(exe, expected)
                self.assert_image_sound(exe)
                with zipfile.ZipFile(exe) as z:
                    names = z.namelist()
                    methods = {i.compress_type for i in z.infolist()}
                self.assertEqual(names, sorted(names, key=lambda n: n.encode()))
                if option == ["--store"]:
                    self.assertEqual(methods, {zipfile.ZIP_STORED})
                else:
                    self.assertIn(zipfile.ZIP_DEFLATED, methods)

    def test_files_and_folders_together(self):
        exe = self.tmp / "mixed.exe"
        r = mksfx("-o", exe, self.source / "readme.txt", self.source / "sub")
        self.assertEqual(r.returncode, 0, r.stderr)
        expected = {"readme.txt": (self.source / "readme.txt").read_bytes()}
        expected.update(tree_contents(self.source / "sub"))
        self.assert_readers_accept(exe)
        self.assert_unzips_to(exe, expected)

    def test_same_inputs_same_bytes_from_any_folder(self):
        first, second = self.tmp / "1.exe", self.tmp / "2.exe"
        self.assertEqual(mksfx("-o", first, self.source).returncode, 0)
        r = run([MKSFX, "--stub", STUB.resolve(), "-o", second.resolve(), "source"], cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(first.read_bytes(), second.read_bytes())

    def test_default_stub_is_the_one_of_the_same_build(self):
        default = BUILD.parent / "win32" / "sfxstub.exe"
        if not default.is_file():
            self.skipTest("no stub at %s" % default)
        implicit, explicit = self.tmp / "implicit.exe", self.tmp / "explicit.exe"
        r = run([MKSFX, "-o", implicit, self.source])
        self.assertEqual(r.returncode, 0, r.stderr)
        r = run([MKSFX, "--stub", default, "-o", explicit, self.source])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(implicit.read_bytes(), explicit.read_bytes())

    def test_options_reach_the_image(self):
        cases = [
            (["--caption", "My caption", "--auto"],
             SFX_CRC_AFTER_HEADERS | SFX_CUSTOM_CAPTION | SFX_AUTO, True),
            ([], SFX_CRC_AFTER_HEADERS, True),
            (["--crc-whole-file"], 0, True),
            (["--no-crc"], 0, False),
        ]
        for options, flags, crc in cases:
            with self.subTest(options=options):
                exe = self.tmp / "opt.exe"
                r = mksfx("-o", exe, "--folder", "C:\\Out", "--info", "about", *options, self.source)
                self.assertEqual(r.returncode, 0, r.stderr)
                img = self.assert_image_sound(exe)
                self.assertEqual(img.field(0x1C), flags)
                self.assertEqual(img.field(0x08) != 0, crc)
                strings = img.data[img.field(0x10):img.field(0x0C)].split(b"\0")
                self.assertEqual(strings[0], b"C:\\Out")
                self.assertEqual(strings[4], b"about")
                self.assertEqual(strings[3], b"My caption" if "--caption" in options else b"")
                self.assert_readers_accept(exe)

    def test_errors_are_one_line_and_leave_nothing(self):
        out = self.tmp / "bad.exe"
        cases = [
            ["-o", out, self.tmp / "missing"],
            ["-o", out, "--zip", self.source / "readme.txt"],
            ["-o", out, "--caption", "c" * 65, self.source],
            [self.source],
        ]
        for args in cases:
            with self.subTest(args=args):
                r = mksfx(*args)
                self.assertEqual(r.returncode, 1)
                self.assertRegex(r.stderr, r"\Amksfx: [^\n]+\n\Z")
                self.assertEqual(sorted(p.name for p in self.tmp.iterdir()), ["source"])
        r = run([MKSFX, "--stub", self.source / "readme.txt", "-o", out, self.source])
        self.assertRegex(r.stderr, r"\Amksfx: .*stub")
        self.assertFalse(out.exists())


@needs_tools
class TheEngineWalksWhatItIsGiven(unittest.TestCase):
    """The stub walks local headers in file order and steps over 16 bytes
    after a streamed entry's data; wrapped archives must suit that walk.
    Stored entries only, so that nothing here depends on the engine's
    inflater."""

    def setUp(self):
        if not SFXRUN.is_file():
            self.skipTest("no sfxrun in %s" % BUILD)
        self.tmp = pathlib.Path(tempfile.mkdtemp(prefix="mksfx-engine-"))
        self.addCleanup(shutil.rmtree, self.tmp)

    def assert_engine_extracts(self, archive):
        with zipfile.ZipFile(archive) as z:
            expected = {i.filename: z.read(i) for i in z.infolist() if not i.is_dir()}
        exe, out = self.tmp / "engine.exe", pathlib.Path(tempfile.mkdtemp(dir=self.tmp))
        r = mksfx("-o", exe, "--zip", archive)
        self.assertEqual(r.returncode, 0, r.stderr)
        r = run([SFXRUN, "--folder", out, "--unzip", "--overwrite", exe])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        got = {n: v for n, v in tree_contents(out).items() if v is not None}
        self.assertEqual(got, expected)

    def test_streamed_archives(self):
        tree = {"a.txt": b"hello " * 50, "d/b.bin": bytes(range(256)) * 4, "e": b""}
        archive = self.tmp / "streamed.zip"
        python_zip(archive, tree, zipfile.ZIP_STORED, streamed=True)
        self.assert_engine_extracts(archive)

    def test_corpus_archives(self):
        if not CORPUS.is_dir():
            self.skipTest("no zip corpus at %s" % CORPUS)
        # With and without descriptor signatures, and plain ones.
        for name in ("go-no-datadesc-sig.zip", "go-with-datadesc-sig.zip",
                     "crc32-not-streamed.zip", "unix.zip", "winxp.zip", "subdir.zip"):
            with self.subTest(archive=name):
                shutil.copy(CORPUS / name, self.tmp / name)
                self.assert_engine_extracts(self.tmp / name)


def names_as_read(archive):
    """The names of an open zipfile as mksfx reads them: marked UTF-8, or
    unmarked bytes that read as UTF-8, else bytes of code page 1252."""
    names = []
    for info in archive.infolist():
        if info.flag_bits & 0x800:
            names.append(info.filename)
            continue
        raw = info.orig_filename.encode("cp437")
        try:
            names.append(raw.decode("utf-8"))
        except UnicodeDecodeError:
            names.append(raw.decode("cp1252"))
    return names


@needs_tools
class WrapsTheCorpus(unittest.TestCase, ReaderChecks):
    """Archives written by many tools, some damaged: each one is wrapped so
    that a peer reads what it read from the original, or refused cleanly."""

    def setUp(self):
        if not CORPUS.is_dir():
            self.skipTest("no zip corpus at %s" % CORPUS)
        self.tmp = pathlib.Path(tempfile.mkdtemp(prefix="mksfx-corpus-"))
        self.addCleanup(shutil.rmtree, self.tmp)

    def assert_clean_outcome(self, result, exe):
        self.assertIn(result.returncode, (0, 1), result.stderr)
        if result.returncode == 1:
            self.assertRegex(result.stderr, r"\Amksfx: [^\n]+\n\Z")
            self.assertFalse(exe.exists())
        return result.returncode == 0

    def test_corpus_archives(self):
        # In a code page the names keep their bytes; in UTF-8 (the default)
        # they are the ones mksfx reads, which a peer then reads too.
        for form, options in [("UTF-8", []), ("1252", ["--codepage", "1252"])]:
            self.assertGreater(self.wrap_corpus(form, options), 0)

    def wrap_corpus(self, form, options):
        """Wraps every corpus archive; returns how many were taken."""
        taken = 0
        for archive in sorted(CORPUS.glob("*.zip")):
            with self.subTest(archive=archive.name, form=form):
                exe = self.tmp / (archive.stem + "-" + form + ".exe")
                if not self.assert_clean_outcome(mksfx(*options, "-o", exe, "--zip", archive), exe):
                    continue
                taken += 1
                with zipfile.ZipFile(archive) as src, zipfile.ZipFile(exe) as out:
                    expected = names_as_read(src) if form == "UTF-8" else src.namelist()
                    self.assertEqual(out.namelist(), expected)
                    self.assertIsNone(out.testzip())
                if have("unzip"):
                    # Some originals already make unzip complain (names that
                    # differ between local and central headers); the wrapped
                    # copy must not add a complaint of its own.
                    r = run(["unzip", "-t", exe])
                    self.assertNotIn("extra bytes", r.stdout + r.stderr)
                    if run(["unzip", "-t", archive]).returncode == 0:
                        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assert_image_sound(exe)
        return taken

    def test_malformed_inputs(self):
        exe = self.tmp / "fuzz.exe"
        for collection in ("FuzzReader-raw.zip", "FuzzReader-enc.zip"):
            with zipfile.ZipFile(CORPUS / collection) as z:
                for info in z.infolist():
                    inner = self.tmp / "inner.zip"
                    inner.write_bytes(z.read(info))
                    with self.subTest(collection=collection, entry=info.filename):
                        self.assert_clean_outcome(mksfx("-o", exe, "--zip", inner), exe)
                    if exe.exists():
                        exe.unlink()


if __name__ == "__main__":
    unittest.main(verbosity=1)
