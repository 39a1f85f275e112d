"""Unattended runs: silent mode, the log, the exit codes, waiting for the
program started after unzip, and the installer's temporary folder.

On the host sfxrun plays the machine: no silent run may print a BOX (or a
TITLE: no dialog either), and a started program's exit code is scripted.
Under wine64, with the null graphics driver and no display, the x86-64
stub runs on its own: every run must end by itself (a hang fails at the
timeout instead of holding the tests), and our recorder stands in for
setup.exe, ending with a chosen exit code."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import (SFXRUN, STUB64, HeadlessWineCase, mksfx, refused_password, run,  # noqa: E402
                    setup_image, start_wine, stop_wine, tempdir)

RECORDER = HeadlessWineCase.RECORDER
SIGNATURE = bytes([0x4B, 0x52, 0x56, 0x01, 0x73, 0x66, 0x78, 0x02])
CAPTION = "Ostrel Self-Extractor | "
INFO = "Made for the tests"
TIMEOUT = 120


def win(path):
    return "Z:" + path.replace("/", "\\")


def outcome(files, code):
    return CAPTION + "%d file(s) unzipped, exit code %d" % (files, code)


def read_log(path):
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        return f.read().decode("latin-1").split("\r\n")[:-1]


def damage_archive(image):
    """Flips a byte of a stored entry's data: its CRC no longer holds."""
    with open(image, "r+b") as f:
        data = bytearray(f.read())
        data[data.index(b"alpha alpha") + 3] ^= 0x55
        f.seek(0)
        f.write(data)


def damage_stub(image):
    """Flips a byte that the stub check covers: start-up refuses the image."""
    with open(image, "r+b") as f:
        data = bytearray(f.read())
        data[data.index(SIGNATURE) - 16] ^= 1
        f.seek(0)
        f.write(data)


class Cases:
    """The images and the table of silent runs, shared by the host and wine."""

    def make(self, work, stub):
        src = os.path.join(work, "src")
        os.makedirs(src)
        for name, text in (("a.txt", "alpha " * 200), ("sub/b.txt", "beta\n")):
            os.makedirs(os.path.dirname(os.path.join(src, name)), exist_ok=True)
            with open(os.path.join(src, name), "w") as f:
                f.write(text)
        images = {}

        def image(name, *options, inputs=(src,)):
            images[name] = mksfx(os.path.join(work, name + ".exe"), list(inputs), "--info", INFO,
                                 *options, stub=stub)
        image("plain")
        image("damaged", "--store")
        damage_archive(images["damaged"])
        image("refused")
        damage_stub(images["refused"])
        # Not the image's own name: the shell would find the image itself.
        image("missing", "--run", "absent.exe")
        image("secret", "--password", "sesame")
        image("question", "--message", "Install now?", "--question")
        image("default", "--silent")
        self.images = images

    def table(self, work):
        """(name, image, words before the folder, folder, exit code, log lines
        before the outcome, files unzipped, files expected in the folder)."""
        def out(name):
            return os.path.join(work, "out-" + name)
        blocker = os.path.join(work, "blocker")
        with open(blocker, "w") as f:
            f.write("a file where the folder would go")
        existing = out("existing")
        os.makedirs(existing, exist_ok=True)
        with open(os.path.join(existing, "a.txt"), "w") as f:
            f.write("old")
        bad_crc = ("ZIP damaged: file %s\\a.txt: Bad CRC" % win(out("damaged")))
        refused = ("Ostrel Self-Extractor header corrupt.  Possible cause:  bad disk or file "
                   "transfer error")
        return [
            ("fresh", "plain", [], out("fresh"), 0, [], 2, ["a.txt", "sub/b.txt"]),
            # Answered Yes, as "yes to all" does: the question is logged.
            ("existing files are replaced", "plain", [], existing, 0,
             ["File %s\\a.txt already exists.  Overwrite file?" % win(existing)], 2, ["a.txt"]),
            # The run ends at the damaged entry, which stays as it was written.
            ("damaged archive", "damaged", [], out("damaged"), 2, [bad_crc], 1, ["a.txt"]),
            ("refused image", "refused", [], out("refused"), 2, [refused], 0, []),
            ("unusable folder", "plain", [], os.path.join(blocker, "x"), 2,
             ['Could not create "%s\\x" - unzip operation cancelled.' % win(blocker)], 0, []),
            ("program missing", "missing", [], out("missing"), 3,
             ["Error 2 running command absent.exe"], 2, ["a.txt"]),
            ("no password", "secret", [], out("secret"), 2, ["No password specified"], 0, []),
            ("wrong password", "secret", ["-password", refused_password(self.images["secret"])], out("wrong"), 2,
             ["Incorrect password specified"], 0, []),
            ("right password", "secret", ["-password", "sesame"], out("right"), 0, [], 2,
             ["a.txt", "sub/b.txt"]),
            ("-info", "plain", [], "-info", 0, [INFO], 0, []),
            ("start-up question", "question", [], out("question"), 0, ["Install now?"], 2,
             ["a.txt"]),
        ]

    def check_row(self, row, code, log):
        """The exit code, the log (each box's line begins with the text
        given, the outcome last) and what the folder holds."""
        name, image, words, folder, want_code, want_lines, files, present = row
        self.assertEqual(code, want_code, name)
        self.assertEqual(len(log), len(want_lines) + 1, (name, log))
        for line, want in zip(log, want_lines):
            self.assertTrue(line.startswith(CAPTION + want), (name, line, want))
        self.assertEqual(log[-1], outcome(files, code), name)
        for p in present:
            self.assertTrue(os.path.exists(os.path.join(folder, p)), (name, p))
        if name == "existing files are replaced":
            with open(os.path.join(folder, "a.txt")) as f:
                self.assertNotEqual(f.read(), "old")
        if not present and folder != "-info" and os.path.isdir(folder):
            self.assertEqual(os.listdir(folder), [], name)


    def check_log_naming_an_entry(self, work, run_silent):
        """A -log naming a file the archive holds: Windows keeps the entry
        from being created while the log is open, so the run fails; the
        log's lines never go into the entry, nor the entry into the log."""
        out = os.path.join(work, "out-log-entry")
        os.makedirs(out)
        log = os.path.join(out, "a.txt")
        code = run_silent(self.images["plain"], ["-silent", "-log", win(log), win(out)])
        self.assertEqual(code, 2)
        self.assertEqual(read_log(log), [
            CAPTION + "File %s already exists.  Overwrite file?" % win(log),
            CAPTION + "Can't create output file: %s" % win(log),
            outcome(0, 2)])
        self.assertFalse(os.path.exists(os.path.join(out, "sub")))


class HostSilent(Cases, unittest.TestCase):
    def setUp(self):
        self.work = tempdir(self)
        self.make(self.work, STUB64)

    def test_silent_runs_show_nothing_and_end_with_their_codes(self):
        for row in self.table(self.work):
            name, image, words, folder, *_ = row
            with self.subTest(name):
                log = os.path.join(self.work, "log-host-" + name.replace(" ", "-"))
                tail = ["-silent", "-log", win(log)] + words
                tail += ["-info"] if folder == "-info" else [win(folder)]
                r = run([SFXRUN, self.images[image], "--"] + tail)
                shown = [l for l in r.stdout.splitlines() if l.startswith(("BOX ", "TITLE ",
                                                                            "PASSWORD "))]
                self.assertEqual(shown, [], name)
                self.check_row(row, r.returncode, read_log(log))

    def test_a_log_naming_an_entry_fails_the_run_as_on_windows(self):
        self.check_log_naming_an_entry(
            self.work, lambda image, tail: run([SFXRUN, image, "--"] + tail).returncode)

    def test_the_image_default_and_the_console(self):
        out = os.path.join(self.work, "out-default")
        r = run([SFXRUN, "--console", self.images["default"], "--", "-auto", out])
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout.splitlines(), [outcome(2, 0)])
        self.assertTrue(os.path.exists(os.path.join(out, "sub", "b.txt")))
        # Not silent: the boxes are shown and logged both.
        log = os.path.join(self.work, "dialog.log")
        r = run([SFXRUN, "--folder", os.path.join(self.work, "out-dialog"), "--unzip",
                 self.images["plain"], "--", "-log", log])
        self.assertEqual(r.returncode, 0)
        self.assertIn("BOX 0 Ostrel Self-Extractor | 2 file(s) unzipped successfully",
                      r.stdout.splitlines())
        self.assertEqual(read_log(log), [CAPTION + "2 file(s) unzipped successfully",
                                         outcome(2, 0)])


class HostWait(unittest.TestCase):
    """--wait and --temp on the host: the scripted program's exit code."""

    def setUp(self):
        self.work = tempdir(self)
        self.src = os.path.join(self.work, "src")
        os.makedirs(self.src)
        for name in ("setup.exe", "readme.txt"):
            with open(os.path.join(self.src, name), "w") as f:
                f.write(name)

    def lines(self, *args):
        r = run([SFXRUN, "--exit-code", "7"] + list(args))
        return r.returncode, [l for l in r.stdout.splitlines()
                              if l.startswith(("BOX ", "SHELL ", "WAIT", "TITLE"))]

    def test_the_command_exit_code_in_every_mode(self):
        image = mksfx(os.path.join(self.work, "w.exe"), [self.src], "--run", "setup.exe",
                      "--wait")
        out = os.path.join(self.work, "out")
        for mode, args in (("dialog", ["--folder", out, "--unzip", image]),
                           ("-auto", [image, "--", "-auto", out]),
                           ("-silent", [image, "--", "-silent", out])):
            with self.subTest(mode):
                code, lines = self.lines(*args)
                self.assertEqual(code, 7)
                self.assertEqual([l for l in lines if l.startswith(("SHELL", "WAIT"))],
                                 ["SHELL - setup.exe -", "WAIT 7"])
        # Without --wait the program is started and let go.
        image = mksfx(os.path.join(self.work, "nowait.exe"), [self.src], "--run", "setup.exe")
        code, lines = self.lines(image, "--", "-silent", out)
        self.assertEqual((code, lines), (0, ["SHELL - setup.exe -"]))

    def test_a_command_that_cannot_be_started_is_code_3_in_every_mode(self):
        for wait in ([], ["--wait"]):
            image = mksfx(os.path.join(self.work, "m.exe"), [self.src], "--run", "missing.exe",
                          *wait)
            out = os.path.join(self.work, "out-missing")
            for mode, args in (("dialog", ["--folder", out, "--unzip", image]),
                               ("-auto", [image, "--", "-auto", out]),
                               ("-silent", [image, "--", "-silent", out])):
                with self.subTest(mode=mode, wait=wait):
                    code, lines = self.lines(*args)
                    self.assertEqual(code, 3)
                    self.assertNotIn("WAIT 7", lines)

    def test_temp_unzips_into_a_new_folder_and_removes_it(self):
        image = mksfx(os.path.join(self.work, "t.exe"), [self.src], "--run", "setup.exe",
                      "--temp")
        tmp = os.path.join(self.work, "tmp")
        os.makedirs(tmp)
        env = dict(os.environ, TMP=tmp)
        for mode, words in (("progress shown", []), ("silent", ["-silent"]),
                            ("a folder on the command line is not taken", ["-auto", self.src])):
            with self.subTest(mode):
                r = run([SFXRUN, "--exit-code", "7", image, "--"] + words, env=env)
                self.assertEqual(r.returncode, 7)
                self.assertIn("WAIT 7", r.stdout.splitlines())
                self.assertEqual(any(l.startswith("TITLE") for l in r.stdout.splitlines()),
                                 not words or words[0] != "-silent")
                self.assertEqual(os.listdir(tmp), [])
        self.assertEqual(sorted(os.listdir(self.src)), ["readme.txt", "setup.exe"])
        # No temporary folder to be had: a failure of its own, reported.
        log = os.path.join(self.work, "t.log")
        r = run([SFXRUN, image, "--", "-silent", "-log", log],
                env=dict(os.environ, TMP=os.path.join(self.work, "none")))
        self.assertEqual(r.returncode, 2)
        self.assertTrue(read_log(log)[0].startswith(CAPTION + 'Could not create "'))


class WineSilent(Cases, HeadlessWineCase):
    """The stub on its own under wine64: no driver, nobody to answer."""

    def under_wine(self, image, words, **env):
        # Not through pipes: a process the system starts on the way (the
        # desktop, a console host) may hold them open after the run ended.
        r = subprocess.run(["wine", image] + words, env=dict(self.env, **env),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TIMEOUT)
        return r.returncode

    def test_silent_runs_end_by_themselves_with_their_codes(self):
        work = os.path.join(self.work, "silent")
        os.makedirs(work)
        self.make(work, STUB64)
        for row in self.table(work):
            name, image, words, folder, *_ = row
            with self.subTest(name):
                log = os.path.join(work, "log-wine-" + name.replace(" ", "-"))
                tail = ["-silent", "-log", win(log)] + words
                tail += ["-info"] if folder == "-info" else [win(folder)]
                code = self.under_wine(self.images[image], tail)
                self.check_row(row, code, read_log(log))

    def test_a_log_naming_an_entry_fails_the_run(self):
        work = os.path.join(self.work, "log-entry")
        os.makedirs(work)
        self.make(work, STUB64)
        self.check_log_naming_an_entry(work, self.under_wine)

    def setup_image(self, name, *options):
        return setup_image(self.work, name, RECORDER, *options)

    def recorded(self, record):
        with open(record) as f:
            return f.read().splitlines()

    def test_the_image_exits_with_the_setup_program_code(self):
        image = self.setup_image("wait", "--wait")
        for mode in ("dialog", "-auto", "-silent"):
            with self.subTest(mode):
                out = os.path.join(self.work, "out-wait" + mode)
                record = os.path.join(self.work, "record" + mode)
                env = dict(self.env, OSTREL_RECORD_EXIT="7", OSTREL_RECORD_LOG=win(record),
                           OSTREL_RECORD_SLEEP="1500")
                if mode == "dialog":
                    r = subprocess.run(["wine", self.DRIVER, "--folder", win(out), "--unzip",
                                        "--", win(image)], env=env, capture_output=True,
                                       text=True, errors="replace", timeout=TIMEOUT)
                    self.assertEqual(r.stdout.splitlines()[-1], "EXIT 7", r.stdout)
                elif mode == "-auto":
                    r = subprocess.run(["wine", self.DRIVER, "--", win(image), "-auto", win(out)],
                                       env=env, capture_output=True, text=True, errors="replace",
                                       timeout=TIMEOUT)
                    lines = r.stdout.splitlines()
                    self.assertEqual(lines[-1], "EXIT 7", r.stdout)
                    self.assertFalse([l for l in lines if l.startswith("BOX ")])
                else:
                    self.assertEqual(self.under_wine(image, ["-silent", win(out)], **env), 7)
                # The program had ended before the image did.
                self.assertEqual(self.recorded(record)[1].lower(), win(out).lower())

    def test_temp_runs_setup_in_a_new_folder_and_removes_it(self):
        image = self.setup_image("temp", "--temp")
        for mode in ("progress", "-silent"):
            with self.subTest(mode):
                record = os.path.join(self.work, "record-temp" + mode)
                env = dict(self.env, OSTREL_RECORD_EXIT="7", OSTREL_RECORD_LOG=win(record))
                if mode == "progress":
                    r = subprocess.run(["wine", self.DRIVER, "--", win(image)], env=env,
                                       capture_output=True, text=True, errors="replace",
                                       timeout=TIMEOUT)
                    self.assertEqual(r.stdout.splitlines()[-1], "EXIT 7", r.stdout)
                else:
                    self.assertEqual(self.under_wine(image, ["-silent"], **env), 7)
                folder = self.recorded(record)[1]
                # A new folder under the prefix's TMP, gone afterwards.
                self.assertRegex(folder, r"(?i)^C:\\users\\[^\\]+\\Temp\\ostrel[0-9a-f]{8}$")
                host = os.path.join(self.prefix, "drive_c", *folder[3:].split("\\"))
                self.assertTrue(os.path.isdir(os.path.dirname(host)), host)
                self.assertFalse(os.path.exists(host))
                self.assertFalse([n for n in os.listdir(os.path.dirname(host))
                                  if n.lower().startswith("ostrel")])


    def test_the_report_reaches_the_console_it_was_started_from(self):
        # A terminal for wine's console: script(1) gives the command one.
        if not shutil.which("script"):
            self.skipTest("script(1) is missing")
        image = mksfx(os.path.join(self.work, "console.exe"), [self.src_text()], "--info",
                      INFO, stub=STUB64)
        command = "wine cmd /c start /wait %s -silent -info" % win(image).replace("\\", "\\\\")
        r = subprocess.run(["script", "-qec", command, "/dev/null"], env=self.env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, timeout=TIMEOUT)
        # The console's cursor moves, written out as blanks.
        text = re.sub(rb"\x1b\[(\d*)C", lambda m: b" " * int(m.group(1) or 1), r.stdout)
        text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", text).decode("latin-1")
        lines = [l.strip("\r") for l in text.split("\n") if l.strip()]
        self.assertEqual(lines, [CAPTION + INFO, outcome(0, 0)])

    def src_text(self):
        src = os.path.join(self.work, "src-text")
        os.makedirs(src, exist_ok=True)
        with open(os.path.join(src, "a.txt"), "w") as f:
            f.write("alpha\n")
        return src


if __name__ == "__main__":
    unittest.main()
