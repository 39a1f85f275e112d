"""Archives written by other tools, wrapped by mksfx and extracted by
sfxrun, give the tree that unzip gives, with each file's time the entry's.

Run with TZ=UTC (scripts/test does) so that local time and UTC agree."""
import io
import os
import shutil
import subprocess
import sys
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import CORPUS, MKSFX, STUB32, mksfx, run, sfxrun, tempdir, tree  # noqa: E402


def sample_files(root):
    """A small tree with folders, an empty file, an empty folder and a
    200-byte name."""
    files = {
        "readme.txt": b"hello from the sample\n",
        "empty.dat": b"",
        "docs/guide.txt": b"guide " * 1000,
        "docs/deeper/blocks.bin": bytes(range(256)) * 40,  # 10240 bytes: whole 2 KiB blocks
        "n/" + "a" * 198: b"a file whose stored name is 200 bytes long",
    }
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    os.makedirs(os.path.join(root, "emptydir"))
    # Fixed, even-second times so the DOS times are exact.
    stamp = time.mktime((2024, 6, 1, 10, 20, 30, 0, 0, -1))
    for base, dirs, names in os.walk(root):
        for n in names:
            os.utime(os.path.join(base, n), (stamp, stamp))
    return files


def assert_same_as_unzip(test, ours, archive, theirs, *unzip_options):
    """ours holds what sfxrun extracted from archive: the tree unzip
    extracts into theirs, and each file with its entry's time."""
    r = run(["unzip", "-q", "-o", *unzip_options, archive, "-d", theirs])
    test.assertEqual(r.returncode, 0, r.stderr)
    test.assertEqual(tree(ours), tree(theirs))
    with zipfile.ZipFile(archive) as z:
        for info in z.infolist():
            if info.is_dir():
                continue
            want = time.mktime(info.date_time + (0, 0, -1))
            got = os.stat(os.path.join(ours, info.filename)).st_mtime
            test.assertEqual(got, want, info.filename)


class PeerArchives(unittest.TestCase):
    def setUp(self):
        self.dir = tempdir(self)
        self.src = os.path.join(self.dir, "src")
        os.makedirs(self.src)
        sample_files(self.src)

    def check(self, archive):
        """Wraps archive, extracts it with sfxrun and with unzip, compares."""
        image = mksfx(os.path.join(self.dir, "sfx.exe"), [], "--zip", archive)
        ours = os.path.join(self.dir, "ours")
        theirs = os.path.join(self.dir, "theirs")
        for d in (ours, theirs):
            shutil.rmtree(d, ignore_errors=True)
        status, boxes = sfxrun(image, ours)
        self.assertEqual(status, 0, boxes)
        self.assertEqual(len(boxes), 1)
        self.assertIn("file(s) unzipped successfully", boxes[0])
        assert_same_as_unzip(self, ours, archive, theirs)

    def test_infozip_stored(self):
        archive = os.path.join(self.dir, "a.zip")
        r = run(["zip", "-q", "-r", "-0", archive, "."], cwd=self.src)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.check(archive)

    def test_deflated_by_infozip_python_and_7zip(self):
        for level in (1, 6, 9):
            with self.subTest(zip_level=level):
                archive = os.path.join(self.dir, "z%d.zip" % level)
                r = run(["zip", "-q", "-r", "-%d" % level, archive, "."], cwd=self.src)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.check(archive)
        with self.subTest("python zipfile"):
            archive = os.path.join(self.dir, "py.zip")
            with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
                for base, dirs, names in sorted(os.walk(self.src)):
                    for n in sorted(names):
                        p = os.path.join(base, n)
                        z.write(p, os.path.relpath(p, self.src))
            self.check(archive)
        for mx in (1, 9):
            with self.subTest(seven_zip_level=mx):
                archive = os.path.join(self.dir, "7z%d.zip" % mx)
                r = run(["7z", "a", "-tzip", "-mx=%d" % mx, archive, "."], cwd=self.src)
                self.assertEqual(r.returncode, 0, r.stdout)
                self.check(archive)

    def test_python_with_and_without_descriptors(self):
        # Deflated, Python gives folder entries the two-byte empty stream too.
        for compression in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
            for streamed in (False, True):
                with self.subTest(compression=compression, streamed=streamed):
                    archive = os.path.join(self.dir, "p%d%d.zip" % (compression, streamed))
                    buf = io.BytesIO()
                    with zipfile.ZipFile(buf, "w", compression) as z:
                        for base, dirs, names in sorted(os.walk(self.src)):
                            rel = os.path.relpath(base, self.src)
                            if rel != ".":
                                info = zipfile.ZipInfo(rel + "/", (2024, 6, 1, 10, 20, 30))
                                z.writestr(info, b"", compress_type=compression)
                            for n in sorted(names):
                                p = os.path.join(base, n)
                                name = os.path.relpath(p, self.src)
                                info = zipfile.ZipInfo(name, (2024, 6, 1, 10, 20, 30))
                                info.compress_type = compression
                                with open(p, "rb") as f:
                                    data = f.read()
                                if streamed:
                                    # Written through a stream: bit 3, sizes after the data.
                                    with z.open(info, "w", force_zip64=False) as w:
                                        w.write(data)
                                else:
                                    z.writestr(info, data)
                    data = buf.getvalue()
                    if streamed:
                        # Writing to a seekable buffer patches the local headers;
                        # make the archive as a non-seekable writer would.
                        data = self.streamed_copy(buf, compression)
                    with open(archive, "wb") as f:
                        f.write(data)
                    if compression == zipfile.ZIP_DEFLATED:
                        with zipfile.ZipFile(archive) as z:
                            folders = [i.compress_size for i in z.infolist() if i.is_dir()]
                        self.assertEqual(set(folders), {2})
                    self.check(archive)

    def streamed_copy(self, buf, compression):
        class Unseekable(io.RawIOBase):
            def __init__(self):
                self.out = bytearray()
            def writable(self):
                return True
            def write(self, b):
                self.out += b
                return len(b)
        sink = Unseekable()
        with zipfile.ZipFile(buf) as src, zipfile.ZipFile(sink, "w", zipfile.ZIP_STORED) as dst:
            for info in src.infolist():
                copy = zipfile.ZipInfo(info.filename, info.date_time)
                copy.compress_type = compression
                with src.open(info) as r, dst.open(copy, "w") as w:
                    w.write(r.read())
        out = bytes(sink.out)
        assert out[6] & 8, "the copy should have data descriptors"
        return out


class Corpus(unittest.TestCase):
    """Archives written by many tools: each extracts as unzip extracts it, or
    ends in a box in the system's words; never a crash or a hang."""

    def test_corpus(self):
        if not os.path.isdir(CORPUS):
            self.skipTest("no corpus")
        d = tempdir(self)
        for name in sorted(os.listdir(CORPUS)):
            if not name.endswith(".zip"):
                continue
            with self.subTest(name):
                image = os.path.join(d, name + ".exe")
                r = run([MKSFX, "--stub", STUB32, "-o", image, "--zip", os.path.join(CORPUS, name)])
                if r.returncode != 0:
                    self.assertTrue(r.stderr.startswith("mksfx: "), r.stderr)
                    continue
                ours = os.path.join(d, name + ".ours")
                status, boxes = sfxrun(image, ours)
                self.assertIn(status, (0, 1, 2), boxes)
                self.assertTrue(boxes, "every run ends in a box")
                if status == 0:
                    theirs = os.path.join(d, name + ".theirs")
                    u = run(["unzip", "-q", "-o", os.path.join(CORPUS, name), "-d", theirs])
                    if u.returncode == 0:
                        self.assertEqual(tree(ours), tree(theirs))


class SfxrunOwnFailures(unittest.TestCase):
    """sfxrun's own failures end with codes the README lists, apart from the
    self-extractor's 0, 1 and 2, and say what went wrong on stderr."""

    def documented_codes(self):
        from common import ROOT
        with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
            text = f.read()
        table = text.split("| sfxrun's own code |", 1)[1].split("\n\n", 1)[0]
        return {int(line.split("|")[1]) for line in table.splitlines()[2:] if line.startswith("|")}

    def test_codes_are_documented_and_apart(self):
        from common import SFXRUN
        d = tempdir(self)
        plain = os.path.join(d, "plain.bin")
        with open(plain, "wb") as f:
            f.write(b"no block here" * 100)
        documented = self.documented_codes()
        cases = [
            ("unknown option", ["--nonsense", plain], "usage"),
            ("no image", ["--unzip"], "usage"),
            ("missing image", [os.path.join(d, "absent.exe")], "cannot open"),
            ("no parameter block", [plain], "no self-extractor parameter block"),
        ]
        for label, args, words in cases:
            with self.subTest(label):
                r = run([SFXRUN, *args])
                self.assertNotIn(r.returncode, (0, 1, 2))
                self.assertIn(r.returncode, documented)
                self.assertIn(words, r.stderr)


if __name__ == "__main__":
    unittest.main()
