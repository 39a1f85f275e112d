"""Entry names in UTF-8, mksfx's default: other tools list an image's names
as the packager saw them, whatever their script, and the engine run as the
NT family runs it (sfxrun --utf8) makes exactly those files. Run as Windows
95, 98 and Me run it (code page 1252), it makes a name the page holds and
ends before the first one the page lacks."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import check_zip_readers, mksfx, require_host_tools, sfxrun, tempdir, tree  # noqa: E402

# Cyrillic, Japanese, Greek in a folder, an emoji beyond U+FFFF, and a
# Western name; each file holds its own name.
FILES = ["Привет.txt", "日本語.txt", "Ελληνικά/α.txt", "😀.txt", "Café.txt"]
LISTED = sorted(FILES + ["Ελληνικά/"], key=lambda n: n.encode())
UTF8 = dict(os.environ, LC_ALL="C.UTF-8")


def listing(args):
    r = subprocess.run(args, env=UTF8, capture_output=True)
    if r.returncode != 0:
        raise AssertionError("%s failed: %r" % (args[0], r.stdout + r.stderr))
    return r.stdout.decode("utf-8").splitlines()


def unzip_names(image):
    """The Name column of unzip -l, between its two rules."""
    lines = listing(["unzip", "-l", image])
    rules = [i for i, line in enumerate(lines) if line.startswith("---------")]
    return [line.split(None, 3)[3] for line in lines[rules[0] + 1:rules[1]]]


def sevenzip_names(image):
    """The entries' paths of 7z's technical listing, read as a ZIP archive
    (the image is a PE file too); the first path is the archive's own."""
    lines = listing(["7z", "l", "-tzip", "-slt", image])
    entries = lines[lines.index("----------") + 1:]
    return [line[len("Path = "):] for line in entries if line.startswith("Path = ")]


class Utf8Names(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_host_tools()
        cls.work = tempfile.mkdtemp(prefix="ostrel-utf8-")
        src = os.path.join(cls.work, "src")
        for name in FILES:
            path = os.path.join(src, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(name.encode())
        cls.image = mksfx(os.path.join(cls.work, "names.exe"), [src])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_other_tools_list_the_names(self):
        self.assertEqual(check_zip_readers(self, self.image), LISTED)
        with zipfile.ZipFile(self.image) as z:
            self.assertTrue(all(i.flag_bits & 0x800 for i in z.infolist()))
        for tool, names, expected in [
                ("unzip -l", unzip_names(self.image), LISTED),
                ("bsdtar -tf", listing(["bsdtar", "-tf", self.image]), LISTED),
                # 7z shows a folder without its "/".
                ("7z l", sevenzip_names(self.image), [n.rstrip("/") for n in LISTED])]:
            with self.subTest(tool):
                self.assertEqual(names, expected)

    def test_the_nt_family_makes_every_name(self):
        out = os.path.join(tempdir(self), "out")
        status, boxes = sfxrun(self.image, out, "--utf8")
        self.assertEqual(status, 0, boxes)
        expected = {name: name.encode() for name in FILES}
        expected["Ελληνικά/"] = None
        self.assertEqual(tree(out), expected)
        self.assertEqual(sorted(os.listdir(out)), sorted(["Привет.txt", "日本語.txt", "Ελληνικά",
                                                          "😀.txt", "Café.txt"]))

    def test_the_95_family_ends_before_a_name_its_page_lacks(self):
        # Entries run in byte order: "Café.txt" first, then the Greek folder.
        out = os.path.join(tempdir(self), "out")
        status, boxes = sfxrun(self.image, out)
        self.assertEqual(status, 2, boxes)
        self.assertEqual(len(boxes), 1, boxes)
        self.assertIn("Invalid file name", boxes[0])
        # On the host the page's bytes land as they are.
        self.assertEqual(os.listdir(os.fsencode(out)), [b"Caf\xe9.txt"])


if __name__ == "__main__":
    unittest.main()
