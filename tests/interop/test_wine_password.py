"""Encrypted self-extractors end to end under wine64: the x86-64 stub shows
its password dialog, our scripted user (tests/e2e/driver.exe) finds it by
its title, types the password and presses OK (or Cancel), and the files are
what unzip -P extracts; the same scenarios through sfxrun on the host give
the same boxes and exit codes."""
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import SFXRUN, STUB64, WineCase, mksfx, run, tree  # noqa: E402
from test_encrypted import PASSWORD_LINE, peer_archives  # noqa: E402
from test_extract import sample_files  # noqa: E402
from test_wine_startup import DRIVER, normalise  # noqa: E402


class WinePassword(WineCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        sample_files(cls.src)
        cls.archives = peer_archives(cls.src, cls.work)

    def both(self, image, out, *options):
        """The run under wine, then on the host, each into an empty out
        folder: (wine's lines, wine's tree, host's lines, host's code)."""
        shutil.rmtree(out, ignore_errors=True)
        cmd = ["wine", DRIVER, "--folder", "Z:" + out.replace("/", "\\"), "--unzip", *options,
               "--", "Z:" + image.replace("/", "\\")]
        r = subprocess.run(cmd, env=self.env, capture_output=True, text=True, errors="replace",
                           timeout=300)
        wine = [l for l in r.stdout.splitlines() if l.startswith(("BOX ", "PASSWORD ", "EXIT", "TIMEOUT"))]
        wine_tree = tree(out) if os.path.exists(out) else {}
        shutil.rmtree(out, ignore_errors=True)
        h = run([SFXRUN, "--folder", out, "--unzip", *options, image])
        host = normalise([l for l in h.stdout.splitlines() if l.startswith(("BOX ", "PASSWORD "))])
        self.assertEqual(wine[:-1], host)
        self.assertEqual(wine[-1], "EXIT %d" % h.returncode)
        self.assertEqual(wine_tree, tree(out) if os.path.exists(out) else {})
        return wine, wine_tree

    def test_the_password_typed_into_the_dialog(self):
        for name in ("zip-deflated.zip", "zip-streamed.zip", "7z-stored.zip"):
            with self.subTest(name):
                image = mksfx(os.path.join(self.work, name + ".exe"), [], "--zip",
                              self.archives[name], stub=STUB64)
                out = os.path.join(self.work, "out-" + name)
                wine, got = self.both(image, out, "--password", "secret")
                self.assertEqual(wine[0], PASSWORD_LINE)
                self.assertEqual(wine[-1], "EXIT 0")
                theirs = os.path.join(self.work, "theirs-" + name)
                r = run(["unzip", "-q", "-o", "-P", "secret", self.archives[name], "-d", theirs])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(got, tree(theirs))

    def test_a_wrong_password_and_cancel(self):
        image = mksfx(os.path.join(self.work, "w.exe"), [], "--zip",
                      self.archives["zip-deflated.zip"], stub=STUB64)
        out = os.path.join(self.work, "out-wrong")
        wine, got = self.both(image, out, "--password", "wrong")
        self.assertEqual(wine, [PASSWORD_LINE, "BOX f0 Ostrel Self-Extractor | Incorrect password specified",
                                "EXIT 2"])
        self.assertEqual([k for k, v in got.items() if v is not None], [])
        wine, got = self.both(image, out, "--password-cancel")
        self.assertEqual(wine, [PASSWORD_LINE, "EXIT 0"])
        self.assertEqual(got, {})


    def test_cancelled_in_auto_mode_exits_with_the_error_code(self):
        image = mksfx(os.path.join(self.work, "a.exe"), [], "--zip",
                      self.archives["7z-deflated.zip"], "--auto", stub=STUB64)
        out = os.path.join(self.work, "out-auto")
        words = ["-auto", "Z:" + out.replace("/", "\\")]
        r = subprocess.run(["wine", DRIVER, "--password-cancel", "--", "Z:" + image.replace("/", "\\")]
                           + words, env=self.env, capture_output=True, text=True, errors="replace",
                           timeout=300)
        wine = [l for l in r.stdout.splitlines() if l.startswith(("BOX ", "PASSWORD ", "EXIT", "TIMEOUT"))]
        self.assertEqual(wine, [PASSWORD_LINE, "EXIT 2"])
        h = run([SFXRUN, "--password-cancel", image, "--"] + words)
        self.assertEqual(h.returncode, 2)
        self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main()
