"""The main dialog end to end under wine64, worked by our scripted user
(tests/e2e/driver.exe) on self-extractors made from the x86-64 stub, and the
same scenarios through sfxrun on the host: the same boxes, titles, final
status lines and exit codes."""
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import SFXRUN, STUB64, WineCase, mksfx, run, tree  # noqa: E402
from test_wine_startup import DRIVER, normalise  # noqa: E402


class WineDialog(WineCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.makedirs(os.path.join(cls.src, "docs"))
        for name, data in {"readme.txt": b"hello\n", "docs/guide.txt": b"guide " * 5000}.items():
            with open(os.path.join(cls.src, name), "wb") as f:
                f.write(data)

    def under_wine(self, image, folder, args, words=()):
        cmd = ["wine", DRIVER] + args
        if folder:
            cmd += ["--folder", "Z:" + folder.replace("/", "\\")]
        cmd += ["--", "Z:" + image.replace("/", "\\")] + list(words)
        r = subprocess.run(cmd, env=self.env, capture_output=True, text=True, errors="replace",
                           timeout=300)
        return [l for l in r.stdout.splitlines()
                if l.startswith(("BOX ", "TITLE ", "INTRO ", "FOLDER ", "OVERWRITE ", "STATUS ",
                                 "METER ", "EXIT", "TIMEOUT"))]

    def on_host(self, image, folder, args, words=()):
        cmd = [SFXRUN] + [a for a in args if a != "--click-during-run"]
        if folder:
            cmd += ["--folder", folder]
        cmd += [image]
        if words:
            cmd += ["--"] + list(words)
        r = run(cmd)
        lines = r.stdout.splitlines()
        status = [l for l in lines if l.startswith("STATUS ")]
        return normalise([l for l in lines if l.startswith(("BOX ", "TITLE "))]), \
            status[-1] if status else "STATUS ", r.returncode

    def compare(self, image, out, args, words=()):
        """The same scenario under wine and on the host, each into an empty
        out folder: the same boxes, exit code and extracted tree."""
        wine = self.under_wine(image, None, args, words)
        wine_tree = tree(out) if os.path.exists(out) else None
        shutil.rmtree(out, ignore_errors=True)
        boxes, status, code = self.on_host(image, None, args, words)
        self.assertEqual([l for l in wine if l.startswith("BOX ")],
                         [l for l in boxes if l.startswith("BOX ")])
        self.assertIn("EXIT %d" % code, wine)
        self.assertEqual(tree(out) if os.path.exists(out) else None, wine_tree)
        return wine, status

    def test_unzip_overwrite_question_success_and_close(self):
        image = mksfx(os.path.join(self.work, "setup.exe"), [self.src], "--folder", "C:\\Ostrel",
                      stub=STUB64)
        out = os.path.join(self.work, "out1")
        os.makedirs(out)
        with open(os.path.join(out, "readme.txt"), "w") as f:
            f.write("older")
        # The host run starts from the same state.
        wine = self.under_wine(image, out, ["--unzip", "--answer", "yes"])
        self.assertEqual(wine[:4], [
            "TITLE Ostrel Self-Extractor - setup.exe",
            "INTRO To unzip all files in setup.exe to the specified folder press the Unzip button.",
            "FOLDER C:\\Ostrel", "OVERWRITE 0"])
        self.assertIn("BOX 3 Ostrel Self-Extractor | File Z:%s\\readme.txt already exists.  "
                      "Overwrite file?" % out.replace("/", "\\"), wine)
        self.assertIn("BOX 0 Ostrel Self-Extractor | 2 file(s) unzipped successfully", wine)
        self.assertIn("STATUS 2 file(s) unzipped successfully", wine)
        self.assertIn("METER 100 100", wine)
        self.assertEqual(wine[-1], "EXIT 0")
        with open(os.path.join(out, "readme.txt")) as f:
            self.assertEqual(f.read(), "hello\n")
        shutil.rmtree(out)
        os.makedirs(out)
        with open(os.path.join(out, "readme.txt"), "w") as f:
            f.write("older")
        boxes, status, code = self.on_host(image, out, ["--unzip", "--answer", "yes"])
        self.assertEqual([l for l in wine if l.startswith(("BOX ", "TITLE "))], boxes)
        self.assertEqual(status, "STATUS 2 file(s) unzipped successfully")
        self.assertEqual(code, 0)

    def test_auto_mode_unzips_and_closes_without_a_box(self):
        image = mksfx(os.path.join(self.work, "auto.exe"), [self.src], "--auto", stub=STUB64)
        out = os.path.join(self.work, "out2")
        wine, status = self.compare(image, out, [], ["-auto", "Z:" + out.replace("/", "\\")])
        self.assertFalse([l for l in wine if l.startswith("BOX ")])
        self.assertEqual(wine[-1], "EXIT 0")

    def test_click_during_a_long_entry_aborts_and_keeps_the_partial_file(self):
        big = os.path.join(self.work, "big")
        os.makedirs(big, exist_ok=True)
        with open(os.path.join(big, "large.bin"), "wb") as f:
            f.write(os.urandom(1 << 20) * 96)
        image = mksfx(os.path.join(self.work, "big.exe"), [big], "--store", stub=STUB64)
        out = os.path.join(self.work, "out3")
        wine = self.under_wine(image, out, ["--unzip", "--click-during-run", "--answer", "yes"])
        # Yes and No with No the default, and an icon (the question mark).
        self.assertIn("BOX 1f4 Ostrel Self-Extractor | Abort unzip operation?", wine)
        self.assertEqual(wine[-1], "EXIT 2")
        size = os.path.getsize(os.path.join(out, "large.bin"))
        self.assertGreater(size, 0)
        self.assertLess(size, 96 << 20)


if __name__ == "__main__":
    unittest.main()
