"""Names that Windows treats specially, and unattended runs that extract
nothing, end to end: under wine64 (the x86-64 stub on a real Win32, worked by
tests/e2e/driver.exe) and through sfxrun on the host, with the same boxes,
the same exit code and the same files left behind."""
import os
import shutil
import subprocess
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import SFXRUN, STUB64, WineCase, mksfx, run, tree  # noqa: E402
from test_wine_startup import DRIVER, normalise  # noqa: E402

# Boxes as the driver reads them: any icon shows as F0.
NO_FOLDER = "BOX f0 Ostrel Self-Extractor | No folder specified."


def winpath(path):
    return "Z:" + path.replace("/", "\\")


class Hostile(WineCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        with open(os.path.join(cls.src, "a.txt"), "w") as f:
            f.write("alpha\n")

    def under_wine(self, image, args, words=(), env=None):
        cmd = ["wine", DRIVER] + args + ["--", winpath(image)] + list(words)
        r = subprocess.run(cmd, env=env or self.env, capture_output=True, text=True,
                           errors="replace", timeout=300)
        return [l for l in r.stdout.splitlines() if l.startswith(("BOX ", "FOLDER ", "EXIT", "TIMEOUT"))]

    def on_host(self, image, args, words=(), env=None):
        cmd = [SFXRUN] + args + [image] + (["--"] + list(words) if words else [])
        r = run(cmd, env=env)
        return normalise([l for l in r.stdout.splitlines() if l.startswith("BOX ")]), r.returncode

    def test_names_windows_treats_specially_are_refused(self):
        # "NUL .txt" went to the NUL device and "a?c.txt" asked about abc.txt.
        names = ["NUL .txt", "COM1 .log", "sub/con .txt", "a?c.txt", "x|y.txt", "CONOUT$"]
        for i, name in enumerate(names):
            with self.subTest(name=name):
                archive = os.path.join(self.work, "names%d.zip" % i)
                with zipfile.ZipFile(archive, "w") as z:
                    z.writestr("abc.txt", "kept\n")
                    z.writestr(name, "payload\n")
                image = mksfx(os.path.join(self.work, "names%d.exe" % i), [], "--zip", archive,
                              stub=STUB64)
                out = os.path.join(self.work, "names-out%d" % i)
                box = ("BOX f0 Ostrel Self-Extractor | Invalid file name %s - unzip operation "
                       "cancelled." % name)
                wine = self.under_wine(image, ["--folder", winpath(out), "--unzip"])
                self.assertEqual([l for l in wine if l.startswith("BOX ")], [box])
                self.assertEqual(wine[-1], "EXIT 2")
                self.assertEqual(tree(out), {"abc.txt": b"kept\n"})
                shutil.rmtree(out)
                boxes, code = self.on_host(image, ["--folder", out, "--unzip"])
                self.assertEqual((boxes, code), ([box], 2))
                self.assertEqual(tree(out), {"abc.txt": b"kept\n"})

    def test_auto_with_a_folder_that_does_not_fit_unzips_nowhere(self):
        image = mksfx(os.path.join(self.work, "long.exe"), [self.src], stub=STUB64)
        words = ["-auto", "C:\\" + "x" * 260]
        # Wine keeps its own TMP; the folder field shows whether it was used.
        wine = self.under_wine(image, [], words)
        self.assertEqual([l for l in wine if l.startswith("BOX ")], [NO_FOLDER])
        self.assertIn("FOLDER ", wine)
        self.assertEqual(wine[-1], "EXIT 2")
        tmp = os.path.join(self.work, "tmp")
        os.makedirs(tmp)
        boxes, code = self.on_host(image, [], words, env=dict(os.environ, TMP=tmp))
        self.assertEqual((boxes, code), ([NO_FOLDER], 2))
        self.assertEqual(os.listdir(tmp), [])

    def test_info_inside_a_folder_name_is_not_the_option(self):
        image = mksfx(os.path.join(self.work, "info.exe"), [self.src], "--info", "About this",
                      stub=STUB64)
        out = os.path.join(self.work, "my-information")
        words = ["-auto", winpath(out)]
        wine = self.under_wine(image, [], words)
        self.assertEqual([l for l in wine if l.startswith("BOX ")], [])
        self.assertEqual(wine[-1], "EXIT 0")
        self.assertEqual(tree(out), {"a.txt": b"alpha\n"})
        shutil.rmtree(out)
        self.assertEqual(self.on_host(image, [], words), ([], 0))
        self.assertEqual(tree(out), {"a.txt": b"alpha\n"})


if __name__ == "__main__":
    unittest.main()
