"""Starting other programs and browsing, end to end under wine64 with the
x86-64 stub: the after-unzip command of an image made with mksfx --run, the
"Run Ostrel" button with and without a registered archiver, and the shell's
folder picker behind Browse.  The programs started are our recorder
(tests/e2e/recorder.exe), which writes its command line and current folder
to a log beside itself; sfxrun on the host prints the same requests without
starting anything."""
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import ROOT, SFXRUN, STUB32, STUB64, WineCase, mksfx, run, tempdir  # noqa: E402
from test_wine_startup import DRIVER, normalise  # noqa: E402

RECORDER = os.path.join(ROOT, "build", "win64", "tests", "e2e", "recorder.exe")
SFX_RUN_COMMAND = 0x10000
ARCHIVER_KEY = r"HKCR\ostrel\shell\open\command"
NOT_FOUND = "Ostrel not found on your system."


def win(path):
    return "Z:" + path.replace("/", "\\")


def wait_for(path, seconds=30):
    """The started program runs on its own after the self-extractor ends."""
    end = time.time() + seconds
    while time.time() < end:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            time.sleep(0.3)
            return True
        time.sleep(0.2)
    return False


def clear_flag(image, bit):
    with open(image, "r+b") as f:
        data = f.read()
        at = data.index(bytes([0x4B, 0x52, 0x56, 0x01, 0x73, 0x66, 0x78, 0x02])) + 0x1C
        flags = int.from_bytes(data[at:at + 4], "little")
        f.seek(at)
        f.write((flags & ~bit).to_bytes(4, "little"))


class WineLaunch(WineCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(RECORDER):
            raise unittest.SkipTest("the recorder is missing")
        super().setUpClass()
        with open(os.path.join(cls.src, "setup.cmd"), "wb") as f:
            f.write(b"@echo off\r\necho done> marker.txt\r\n")
        with open(os.path.join(cls.src, "readme.txt"), "wb") as f:
            f.write(b"hello\n")

    def under_wine(self, image, args, words=()):
        cmd = ["wine", DRIVER] + list(args) + ["--", win(image)] + list(words)
        r = subprocess.run(cmd, env=self.env, capture_output=True, text=True, errors="replace",
                           timeout=300)
        return r.stdout.splitlines()

    def on_host(self, image, args):
        return run([SFXRUN] + list(args) + [image]).stdout.splitlines()

    def test_after_unzip_command_runs_in_the_unzip_folder(self):
        image = mksfx(os.path.join(self.work, "cmd.exe"), [self.src], "--run", "setup.cmd",
                      stub=STUB64)
        out = os.path.join(self.work, "out-cmd")
        wine = self.under_wine(image, ["--folder", win(out), "--unzip"])
        self.assertIn("EXIT 0", wine)
        self.assertTrue(wait_for(os.path.join(out, "marker.txt")), wine)
        # The host asks the shell for the same things and starts nothing.
        host_out = os.path.join(self.work, "host-cmd")
        host = self.on_host(image, ["--folder", host_out, "--unzip"])
        self.assertEqual([l for l in host if l.startswith(("FINDEXEC", "SHELL", "EXEC"))],
                         ["FINDEXEC setup.cmd -", "SHELL - setup.cmd -"])
        self.assertFalse(os.path.exists(os.path.join(host_out, "marker.txt")))

    def test_auto_mode_starts_setup_exe_without_a_click(self):
        src = os.path.join(self.work, "src-exe")
        os.makedirs(src)
        shutil.copy(RECORDER, os.path.join(src, "setup.exe"))
        image = mksfx(os.path.join(self.work, "pkg.exe"), [src], "--run", "setup.exe",
                      "--run-params", "/quiet now", "--auto", stub=STUB64)
        out = os.path.join(self.work, "out-auto")
        wine = self.under_wine(image, [], ["-auto", win(out)])
        self.assertFalse([l for l in wine if l.startswith("BOX ")])
        self.assertEqual(wine[-1], "EXIT 0")
        log = os.path.join(out, "setup.exe.log")
        self.assertTrue(wait_for(log), wine)
        with open(log) as f:
            line, folder = f.read().splitlines()[:2]
        self.assertTrue(line.endswith(" /quiet now"), line)
        self.assertEqual(folder.lower(), win(out).lower())

    def test_images_without_the_flag_run_nothing(self):
        # As every image made before the flag existed: the maker's text in
        # string 2; and an image of another tool with a command-like string 2.
        plain = mksfx(os.path.join(self.work, "plain.exe"), [self.src], stub=STUB64)
        other = mksfx(os.path.join(self.work, "other.exe"), [self.src], "--run", "setup.cmd",
                      "--no-crc", stub=STUB64)
        clear_flag(other, SFX_RUN_COMMAND)
        for image in (plain, other):
            with self.subTest(image=os.path.basename(image)):
                out = os.path.join(self.work, "out-" + os.path.basename(image))
                wine = self.under_wine(image, ["--folder", win(out), "--unzip"])
                self.assertIn("EXIT 0", wine)
                self.assertTrue(os.path.exists(os.path.join(out, "setup.cmd")))
                time.sleep(3)
                self.assertFalse(os.path.exists(os.path.join(out, "marker.txt")))
                host = self.on_host(image, ["--folder", out + "-host", "--unzip"])
                self.assertFalse([l for l in host if l.startswith(("FINDEXEC", "SHELL"))])

    def test_run_ostrel_starts_the_registered_archiver_on_the_image(self):
        image = mksfx(os.path.join(self.work, "arch.exe"), [self.src], stub=STUB64)
        # Not registered: message 27, and the dialog stays (Close ends it).
        wine = self.under_wine(image, ["--run-archiver"])
        boxes = [l for l in wine if l.startswith("BOX ")]
        self.assertEqual(len(boxes), 1, wine)
        self.assertTrue(boxes[0].startswith("BOX 0 Ostrel Self-Extractor | " + NOT_FOUND), boxes)
        host = self.on_host(image, ["--run-archiver"])
        self.assertEqual(boxes, normalise([l for l in host if l.startswith("BOX ")]))

        # Registered the usual way, the program quoted because of its blanks.
        folder = os.path.join(self.prefix, "drive_c", "Program Files", "Ostrel Archiver")
        os.makedirs(folder, exist_ok=True)
        shutil.copy(RECORDER, os.path.join(folder, "ostrel.exe"))
        value = r'"C:\Program Files\Ostrel Archiver\ostrel.exe" "%1"'
        subprocess.run(["wine", "reg", "add", ARCHIVER_KEY, "/ve", "/d", value, "/f"],
                       env=self.env, capture_output=True, check=True)
        try:
            wine = self.under_wine(image, ["--run-archiver"])
            self.assertFalse([l for l in wine if l.startswith("BOX ")])
            self.assertEqual(wine[-1], "EXIT 0")
            log = os.path.join(folder, "ostrel.exe.log")
            self.assertTrue(wait_for(log), wine)
            with open(log) as f:
                line = f.read().splitlines()[0]
            expected = r'"C:\Program Files\Ostrel Archiver\ostrel.exe" "%s"' % win(image)
            self.assertEqual(line, expected)
            host = self.on_host(image, ["--registry", value, "--run-archiver"])
            self.assertIn("EXEC " + expected, host)
        finally:
            subprocess.run(["wine", "reg", "delete", ARCHIVER_KEY, "/f"], env=self.env,
                           capture_output=True)

    def test_browse_opens_the_shell_folder_picker(self):
        image = mksfx(os.path.join(self.work, "browse.exe"), [self.src], stub=STUB64)
        wine = self.under_wine(image, ["--folder", "C:\\typed", "--browse-cancel", "--browse-ok"])
        pickers = [l for l in wine if l.startswith("PICKER ")]
        self.assertEqual(len(pickers), 2, wine)
        self.assertTrue(pickers[0].endswith("| Unzip to Folder:"), pickers)
        folders = [l for l in wine if l.startswith("FOLDER ")]
        # As the dialog opened, after the cancel (the typed text kept), after OK.
        self.assertEqual(folders[1], "FOLDER C:\\typed")
        self.assertNotIn(folders[2], ("FOLDER C:\\typed", "FOLDER "))
        self.assertEqual(wine[-1], "EXIT 0")


class HostLaunch(unittest.TestCase):
    """sfxrun's scripted Browse, Run Ostrel and after-unzip command."""

    def setUp(self):
        self.work = tempdir(self)
        self.src = os.path.join(self.work, "src")
        os.makedirs(self.src)
        for name in ("readme.txt", "notes.xyz"):
            with open(os.path.join(self.src, name), "w") as f:
                f.write(name)

    def lines(self, image, *args):
        r = run([SFXRUN, *args, image])
        return r.returncode, [l for l in r.stdout.splitlines()
                              if l.startswith(("BOX ", "EXEC ", "SHELL ", "FINDEXEC "))]

    def test_browse_picks_or_cancels(self):
        image = mksfx(os.path.join(self.work, "b.exe"), [self.src])
        picked, typed = os.path.join(self.work, "picked"), os.path.join(self.work, "typed")
        code, _ = self.lines(image, "--folder", typed, "--browse", picked, "--unzip")
        self.assertEqual(code, 0)
        self.assertTrue(os.path.exists(os.path.join(picked, "readme.txt")))
        self.assertFalse(os.path.exists(typed))
        code, _ = self.lines(image, "--folder", typed, "--browse-cancel", "--unzip")
        self.assertTrue(os.path.exists(os.path.join(typed, "readme.txt")))

    def test_after_unzip_command_failures_end_the_dialog(self):
        for command, box in (
                ("notes.xyz", "BOX 10 Ostrel Self-Extractor | Cannot use command file notes.xyz"
                              "\\nWindows does not have a program associated to run with it."),
                ("missing.exe", "BOX 0 Ostrel Self-Extractor | Error 2 running command missing.exe")):
            with self.subTest(command=command):
                out = os.path.join(self.work, "out-" + command)
                image = mksfx(os.path.join(self.work, "c.exe"), [self.src], "--run", command)
                code, lines = self.lines(image, "--folder", out, "--unzip", "--unzip")
                self.assertEqual(code, 3)  # a command not started is a failure of its own
                # One run only: the dialog ended after the command's box.
                self.assertEqual(lines, [
                    "BOX 0 Ostrel Self-Extractor | 2 file(s) unzipped successfully",
                    "FINDEXEC %s -" % command, box])

    def test_run_ostrel_with_shift_held_is_not_found(self):
        image = mksfx(os.path.join(self.work, "o.exe"), [self.src])
        value = r"C:\Ostrel\ostrel.exe %1"
        code, lines = self.lines(image, "--registry", value, "--run-archiver")
        self.assertEqual(lines, ["EXEC C:\\Ostrel\\ostrel.exe \"Z:%s\"" % image.replace("/", "\\")])
        code, lines = self.lines(image, "--registry", value, "--shift", "--run-archiver")
        self.assertEqual(len(lines), 1)
        self.assertTrue(lines[0].startswith("BOX 0 Ostrel Self-Extractor | " + NOT_FOUND))


if __name__ == "__main__":
    unittest.main()
