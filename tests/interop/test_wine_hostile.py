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
from common import SFXRUN, STUB64, WineCase, mksfx, run, start_wine, stop_wine, tree  # noqa: E402
from test_wine_startup import DRIVER, normalise  # noqa: E402

# Boxes as the driver reads them: any icon shows as F0.


def winpath(path):
    return "Z:" + path.replace("/", "\\")


def patch_name(image, placeholder, name):
    """mksfx refuses the names the stub refuses: an image that holds one is
    made with a placeholder of the same length, which is then replaced in
    the local and the central header (the stub check ends before the
    archive)."""
    with open(image, "rb") as f:
        data = f.read()
    if data.count(placeholder) != 2:
        raise AssertionError("%r is not in the image's two headers" % placeholder)
    with open(image, "wb") as f:
        f.write(data.replace(placeholder, name))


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
                placeholder = "q" * len(name)
                with zipfile.ZipFile(archive, "w") as z:
                    z.writestr("abc.txt", "kept\n")
                    z.writestr(placeholder, "payload\n")
                image = mksfx(os.path.join(self.work, "names%d.exe" % i), [], "--zip", archive,
                              stub=STUB64)
                patch_name(image, placeholder.encode(), name.encode())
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

    def test_auto_with_a_folder_that_cannot_be_made_unzips_nowhere(self):
        # A folder that does not fit the stub's path (32,767 bytes) no
        # Windows command line can carry any more; this one the calls
        # cannot make (a name of 260 characters; on the host, through the
        # ANSI calls, a path of 260), and it is never cut into another.
        image = mksfx(os.path.join(self.work, "long.exe"), [self.src], stub=STUB64)
        folder = "C:\\" + "x" * 260
        words = ["-auto", folder]
        refused = 'BOX f0 Ostrel Self-Extractor | Could not create "%s" - unzip operation cancelled.'
        wine = self.under_wine(image, [], words)
        self.assertEqual([l for l in wine if l.startswith("BOX ")], [refused % folder])
        self.assertEqual(wine[-1], "EXIT 2")
        tmp = os.path.join(self.work, "tmp")
        os.makedirs(tmp)
        folder = winpath(os.path.join(tmp, "x" * 260))
        boxes, code = self.on_host(image, [], ["-auto", folder], env=dict(os.environ, TMP=tmp))
        self.assertEqual((boxes, code), ([refused % folder], 2))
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

    def test_double_byte_names_under_code_page_932(self):
        """83 5C is one katakana character under code page 932: a name that
        holds it is one file or folder, not split at its second byte; a lead
        byte at the end of a name is refused, not dropped.  Wine takes the
        code page from a Japanese locale, made here with localedef."""
        locales = os.path.join(self.work, "locales")
        os.makedirs(locales, exist_ok=True)
        made = run(["localedef", "-i", "ja_JP", "-f", "UTF-8", os.path.join(locales, "ja_JP.UTF-8")])
        if not os.path.isdir(os.path.join(locales, "ja_JP.UTF-8")):
            self.fail("localedef could not make ja_JP.UTF-8: " + made.stderr)
        env, prefix = start_wine({"LOCPATH": locales, "LC_ALL": "ja_JP.UTF-8"})
        self.addCleanup(stop_wine, env, prefix)

        def image(name, entries):
            # Names with placeholders of the same length, patched to their
            # bytes: "QQ" in the archive, "end!" in the image, since mksfx
            # refuses a lone lead byte as the stub does.
            archive = os.path.join(self.work, name + ".zip")
            with zipfile.ZipFile(archive, "w") as z:
                for entry, data in entries:
                    z.writestr(entry, data)
            with open(archive, "rb") as f:
                data = f.read().replace(b"QQ", b"\x83\x5c")
            with open(archive, "wb") as f:
                f.write(data)
            made = mksfx(os.path.join(self.work, name + ".exe"), [], "--codepage", "932",
                         "--zip", archive, stub=STUB64)
            if any(entry == "end!" for entry, _ in entries):
                patch_name(made, b"end!", b"end\x83")
            return made

        def host_tree(out):
            # The host keeps the names' bytes; Wine writes them in UTF-8.
            return {os.fsencode(k).decode("cp932"): v for k, v in tree(out).items()}

        whole = image("so", [("QQfile.txt", "so\n"), ("dQQ/", ""), ("dQQ/in.txt", "in\n"),
                             ("endQQ", "e\n")])
        expected = {"\u30bdfile.txt": b"so\n", "d\u30bd/": None, "d\u30bd/in.txt": b"in\n",
                    "end\u30bd": b"e\n"}
        lone = image("lone", [("abc.txt", "kept\n"), ("end!", "x")])
        for name, img, box, code, files in [
                ("whole characters", whole, "BOX 0 Ostrel Self-Extractor | 3 file(s) unzipped "
                 "successfully", 0, expected),
                ("a lone lead byte", lone, "BOX f0 Ostrel Self-Extractor | Invalid file name "
                 "end\ufffd - unzip operation cancelled.", 2, {"abc.txt": b"kept\n"})]:
            with self.subTest(name):
                out = os.path.join(self.work, "dbcs-" + img[-8:-4])
                wine = self.under_wine(img, ["--folder", winpath(out), "--unzip"], env=env)
                wine_boxes = [l for l in wine if l.startswith("BOX ")]
                if code:
                    # The box shows the lone lead byte joined with the blank
                    # after it, as one character of the code page.
                    wine_boxes = [l.split("end")[0] + "end\ufffd - " + l.split("- ", 1)[1]
                                  for l in wine_boxes]
                self.assertEqual(wine_boxes, [box])
                self.assertEqual(wine[-1], "EXIT %d" % code)
                self.assertEqual(tree(out), files)
                if not code:
                    # Every file is there now, also the one whose name ends
                    # in 5C as the second byte of its last character: each
                    # is asked about before it is replaced.
                    again = self.under_wine(img, ["--folder", winpath(out), "--unzip"], env=env)
                    asked = [l for l in again if l.startswith("BOX ") and "Overwrite" in l]
                    self.assertEqual(len(asked), 3, again)
                    self.assertEqual(again[-1], "EXIT 0")
                shutil.rmtree(out)
                boxes, status = self.on_host(img, ["--codepage", "932", "--folder", out, "--unzip"])
                self.assertEqual((boxes, status), ([box], code))
                self.assertEqual(host_tree(out), files)


if __name__ == "__main__":
    unittest.main()
