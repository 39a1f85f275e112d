"""Encrypted archives: archives that zip -P and 7-Zip (ZipCrypto) write,
seekable and streamed, stored and deflated, wrapped by mksfx and extracted
by sfxrun with the password typed into its dialog, give what unzip -P and
Python's zipfile give, with each file's time the entry's; wrong passwords
and Cancel; and mksfx's own encryption read by those tools.

Run with TZ=UTC (scripts/test does) so that local time and UTC agree."""
import os
import shutil
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import SFXRUN, mksfx, run, tempdir, tree  # noqa: E402
from test_extract import assert_same_as_unzip, sample_files  # noqa: E402

PASSWORD_LINE = "PASSWORD Ostrel Self-Extractor - Password"


def peer_archives(src, out):
    """name -> archive path, each made by a peer with the password "secret"."""
    made = {}
    def make(name, cmd, shell=False):
        path = os.path.join(out, name)
        r = run(cmd(path) if not shell else ["sh", "-c", cmd(path)], cwd=src)
        if r.returncode != 0:
            raise AssertionError(name + ": " + r.stdout + r.stderr)
        made[name] = path
    make("zip-stored.zip", lambda p: ["zip", "-q", "-r", "-0", "-P", "secret", p, "."])
    make("zip-deflated.zip", lambda p: ["zip", "-q", "-r", "-9", "-P", "secret", p, "."])
    # Written to a pipe: the writer cannot seek back, so sizes and CRC follow
    # the data.
    make("zip-streamed.zip", lambda p: "zip -q -r -P secret - . | cat > '%s'" % p, shell=True)
    make("7z-stored.zip", lambda p: ["7z", "a", "-tzip", "-psecret", "-mem=ZipCrypto", "-mx=0", p, "."])
    make("7z-deflated.zip", lambda p: ["7z", "a", "-tzip", "-psecret", "-mem=ZipCrypto", "-mx=7", p, "."])
    return made


def password_run(image, folder, *options):
    """sfxrun with one Unzip: (exit status, BOX lines, PASSWORD lines)."""
    r = run([SFXRUN, "--folder", folder, "--unzip", *options, image])
    lines = r.stdout.splitlines()
    return (r.returncode, [l for l in lines if l.startswith("BOX ")],
            [l for l in lines if l.startswith("PASSWORD ")])


class PeerEncrypted(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="ostrel-enc-")
        cls.src = os.path.join(cls.dir, "src")
        os.makedirs(cls.src)
        sample_files(cls.src)
        cls.archives = peer_archives(cls.src, cls.dir)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def wrap(self, name):
        return mksfx(os.path.join(self.dir, name + ".exe"), [], "--zip", self.archives[name])

    def test_the_right_password_extracts_what_unzip_and_zipfile_extract(self):
        for name, archive in sorted(self.archives.items()):
            with self.subTest(name):
                image = self.wrap(name)
                ours = os.path.join(self.dir, name + ".ours")
                theirs = os.path.join(self.dir, name + ".theirs")
                status, boxes, asked = password_run(image, ours, "--password", "secret")
                self.assertEqual(status, 0, boxes)
                self.assertEqual(asked, [PASSWORD_LINE])
                self.assertEqual(len(boxes), 1)
                self.assertIn("file(s) unzipped successfully", boxes[0])
                assert_same_as_unzip(self, ours, archive, theirs, "-P", "secret")
                # An independent reader: Python's zipfile with the password.
                with zipfile.ZipFile(archive) as z:
                    for info in z.infolist():
                        if info.is_dir():
                            continue
                        self.assertTrue(info.flag_bits & 1, info.filename)
                        with open(os.path.join(ours, info.filename), "rb") as f:
                            self.assertEqual(f.read(), z.read(info, pwd=b"secret"), info.filename)

    def test_a_wrong_password_ends_the_run_before_the_entry_is_created(self):
        for name in ("zip-deflated.zip", "7z-stored.zip", "zip-streamed.zip"):
            with self.subTest(name):
                image = self.wrap(name)
                ours = os.path.join(self.dir, name + ".wrong")
                status, boxes, asked = password_run(image, ours, "--password", "Secret")
                self.assertEqual(status, 2)
                self.assertEqual(asked, [PASSWORD_LINE])
                self.assertEqual(boxes, ["BOX 10 Ostrel Self-Extractor | Incorrect password specified"])
                files = [k for k, v in tree(ours).items() if v is not None] if os.path.exists(ours) else []
                self.assertEqual(files, [])

    def test_cancel_runs_nothing_and_the_next_unzip_asks_again(self):
        image = self.wrap("zip-deflated.zip")
        ours = os.path.join(self.dir, "cancelled")
        status, boxes, asked = password_run(image, ours, "--password-cancel")
        self.assertEqual((status, boxes, asked), (0, [], [PASSWORD_LINE]))
        self.assertFalse(os.path.exists(ours))
        # Cancel, then a second Unzip: asked again, and this time answered.
        status, boxes, asked = password_run(image, ours, "--unzip", "--password-cancel",
                                            "--password", "secret")
        self.assertEqual(status, 0, boxes)
        self.assertEqual(asked, [PASSWORD_LINE] * 2)
        self.assertEqual(tree(ours), tree(self.src))


class MksfxPassword(unittest.TestCase):
    def test_other_tools_open_what_mksfx_encrypts(self):
        d = tempdir(self)
        src = os.path.join(d, "src")
        os.makedirs(src)
        sample_files(src)
        for level in ("--store", "--level=9"):
            with self.subTest(level):
                image = mksfx(os.path.join(d, "p.exe"), [src], level, "--password", "s3cret")
                with zipfile.ZipFile(image) as z:
                    files = [i for i in z.infolist() if not i.is_dir()]
                    self.assertTrue(files)
                    for info in files:
                        self.assertTrue(info.flag_bits & 1, info.filename)
                        with open(os.path.join(src, info.filename), "rb") as f:
                            self.assertEqual(z.read(info, pwd=b"s3cret"), f.read(), info.filename)
                outs = {t: os.path.join(d, t) for t in ("unzip", "7z", "ours")}
                for out in outs.values():
                    shutil.rmtree(out, ignore_errors=True)
                for cmd in (["unzip", "-q", "-P", "s3cret", image, "-d", outs["unzip"]],
                            ["7z", "x", "-tzip", "-ps3cret", "-y", "-o" + outs["7z"], image]):
                    r = run(cmd)
                    self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                status, boxes, asked = password_run(image, outs["ours"], "--password", "s3cret")
                self.assertEqual(status, 0, boxes)
                for tool, out in outs.items():
                    self.assertEqual(tree(out), tree(src), tool)


if __name__ == "__main__":
    unittest.main()
