"""Names, folders and paths through the wide calls: under wine64, a system
of the NT family, an image's names arrive exactly whatever the user's ANSI
code page, a temporary folder whose name the page cannot hold works, and a
folder plus a name past MAX_PATH unzips."""
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import STUB64, HeadlessWineCase, mksfx, start_wine, stop_wine  # noqa: E402
from test_codepage import locale_env, write  # noqa: E402
from test_silent import RECORDER, TIMEOUT, win  # noqa: E402

# Scripts of several pages, and a character of none.
NAMES = ["Привет.txt", "日本語.txt", "Ελληνικά/α.txt", "😀.txt", "Café.txt"]
# The user's ANSI page comes from Wine's locale.
PAGES = {1252: "en_US.UTF-8", 1251: "ru_RU.UTF-8", 932: "ja_JP.UTF-8"}


def files_below(folder):
    """Every file below folder, as "a/b" paths, with its bytes."""
    found = {}
    for top, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(top, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder).replace(os.sep, "/")] = f.read()
    return found


class WideNames(HeadlessWineCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.prefixes = {}

    @classmethod
    def tearDownClass(cls):
        for env, prefix in cls.prefixes.values():
            stop_wine(env, prefix)
        super().tearDownClass()

    def wine_for(self, page):
        """A prefix whose ANSI code page is `page`, one per page."""
        if page not in self.prefixes:
            self.prefixes[page] = start_wine(locale_env(self.work, PAGES[page]))
        return self.prefixes[page][0]

    def unzip(self, env, image, folder, cwd=None):
        """The image run by the driver with -auto folder: its exit line."""
        args = ["wine", self.DRIVER, "--", win(image), "-auto", folder]
        r = subprocess.run(args, env=env, cwd=cwd, capture_output=True, text=True,
                           errors="replace", timeout=TIMEOUT)
        return [line for line in r.stdout.splitlines() if line.startswith(("BOX ", "EXIT"))]

    def test_one_image_gives_every_name_under_every_page(self):
        src = os.path.join(self.work, "names")
        for i, name in enumerate(NAMES):
            write(src, name, name.encode() + b"%d" % i)
        image = mksfx(os.path.join(self.work, "names.exe"), [src], stub=STUB64)
        want = files_below(src)
        for page in PAGES:
            with self.subTest(page=page):
                out = os.path.join(self.work, "out-%d" % page)
                lines = self.unzip(self.wine_for(page), image, win(out))
                self.assertEqual(lines, ["EXIT 0"])
                self.assertEqual(files_below(out), want)

    def test_a_code_page_image_gives_its_names_under_another_page(self):
        # Names in page 1251, with the Unicode path field mksfx writes beside
        # them, on a system of page 1252 and one of 932.
        src = os.path.join(self.work, "cyrillic")
        write(src, "Привет.txt", b"hello")
        write(src, "a.txt", b"a")
        image = mksfx(os.path.join(self.work, "1251.exe"), [src], "--codepage", "1251",
                      stub=STUB64)
        for page in (1252, 932):
            with self.subTest(page=page):
                out = os.path.join(self.work, "cp-out-%d" % page)
                self.assertEqual(self.unzip(self.wine_for(page), image, win(out)), ["EXIT 0"])
                self.assertEqual(files_below(out), {"Привет.txt": b"hello", "a.txt": b"a"})

    def test_an_installer_runs_from_a_temp_folder_outside_the_page(self):
        env = self.wine_for(1252)
        prefix = self.prefixes[1252][1]
        # Wine keeps C: in the prefix, and its names as UTF-8 there.
        tmp = os.path.join(prefix, "drive_c", "users", "Пользователь", "Temp")
        os.makedirs(tmp)
        inst = os.path.join(self.work, "inst")
        os.makedirs(inst)
        with open(RECORDER, "rb") as f:
            write(inst, "setup.exe", f.read())
        write(inst, "readme.txt", b"readme")
        image = mksfx(os.path.join(self.work, "inst.exe"), [inst], "--silent", "--temp",
                      "--run", "setup.exe", stub=STUB64)
        record = os.path.join(self.work, "record.txt")
        run_env = dict(env, TMP="C:\\users\\Пользователь\\Temp", OSTREL_RECORD_EXIT="7",
                       OSTREL_RECORD_LOG=win(record))
        code = subprocess.run(["wine", image], env=run_env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=TIMEOUT).returncode
        self.assertEqual(code, 7)
        with open(record, "rb") as f:
            folder = f.read().decode("cp1252", "replace").splitlines()[1]
        self.assertTrue(folder.startswith("C:\\users\\"), folder)  # it ran in the folder
        self.assertEqual(os.listdir(tmp), [])  # which is gone again

    def test_an_emptied_folder_field_is_no_folder(self):
        # The wide call gives an empty field as no units: the engine must get
        # an empty text, not keep the folder the field held before.
        src = os.path.join(self.work, "plain")
        write(src, "a.txt", b"a")
        image = mksfx(os.path.join(self.work, "plain.exe"), [src], stub=STUB64)
        args = ["wine", self.DRIVER, "--folder", "", "--unzip", "--", win(image)]
        r = subprocess.run(args, env=self.wine_for(1252), capture_output=True, text=True,
                           errors="replace", timeout=TIMEOUT)
        boxes = [line for line in r.stdout.splitlines() if line.startswith("BOX ")]
        self.assertEqual(boxes, ["BOX f0 Ostrel Self-Extractor | No folder specified."])

    def test_a_folder_and_a_name_past_max_path_unzip(self):
        name = "f" * 100 + "/" + "g" * 99  # 200 bytes, the longest name
        src = os.path.join(self.work, "long")
        write(src, name, b"deep")
        write(src, "short.txt", b"s")
        image = mksfx(os.path.join(self.work, "long.exe"), [src], stub=STUB64)
        deep = "/".join(c * 100 for c in "dex")  # 300 characters
        for given in ("absolute", "relative"):
            with self.subTest(given=given):
                # A relative folder is taken from the image's folder, here
                # the current one too.
                top = os.path.join(self.work, given)
                os.makedirs(top)
                shutil.copy(image, top)
                folder = win(os.path.join(top, deep)) if given == "absolute" else deep
                lines = self.unzip(self.wine_for(1252), os.path.join(top, "long.exe"),
                                   folder.replace("/", "\\"), cwd=top)
                self.assertEqual(lines, ["EXIT 0"])
                self.assertEqual(files_below(os.path.join(top, deep)),
                                 {name: b"deep", "short.txt": b"s"})


if __name__ == "__main__":
    unittest.main()
