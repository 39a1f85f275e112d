"""Command lines as packagers write them: the start words in any order,
help, extract-only, arguments for the command after "--", and passwords as
Windows callers quote them.

One table runs twice: through sfxrun on the host, which takes the tail as
Windows would hand it to the image (the words quoted by the Windows rules),
and with the x86-64 stub on its own under wine64, which quotes the same
words itself.  Each row says where the files land, what the log holds,
whether the command ran and with which parameters, and the exit code.  The
older command lines keep their table in the unit tests."""
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import SFXRUN, STUB64, HeadlessWineCase, mksfx, run, tempdir  # noqa: E402
from test_silent import (CAPTION, RECORDER, TIMEOUT, damage_archive, outcome,  # noqa: E402
                         read_log, win)

# The image's own parameters: what "--" adds comes after them.
BUILTIN = "/builtin"
# Passwords as packagers pass them: a blank, a quote, backslashes before a
# quote and at the end, and one longer than the password dialog takes.
PASSWORDS = {
    "blank": "ab cd",
    "quote": 'ab"cd ef',
    "backslashes before a quote": 'q\\"r\\\\"s',
    "backslashes at the end": "pw d\\\\",
    "300 characters": "".join(" " if i % 7 == 6 else chr(97 + i % 26) for i in range(300)),
}
# No folder or file may ever be named after a word of ours.
WORD_IN_NAME = re.compile(r"(?i)(^|\s)[-/](silent|log|password|extract|help|\?)(\s|$)")


def windows_quote(words):
    """The command-line tail a Windows caller forms from words."""
    return subprocess.list2cmdline(words)


def windows_split(line):
    """A command line's words as Windows programs read them: 2N backslashes
    before a quote give N and the quote opens or closes, 2N+1 give N and a
    quote; "" inside quotes is a quote."""
    words, word, quoted, i, any_text = [], "", False, 0, False
    while i < len(line):
        c = line[i]
        if c == "\\":
            j = i
            while j < len(line) and line[j] == "\\":
                j += 1
            if j < len(line) and line[j] == '"':
                word += "\\" * ((j - i) // 2)
                if (j - i) % 2:
                    word += '"'
                    j += 1
            else:
                word += "\\" * (j - i)
            i, any_text = j, True
            continue
        if c == '"':
            if quoted and line[i + 1:i + 2] == '"':
                word += '"'
                i += 1
            else:
                quoted = not quoted
            any_text = True
        elif c in " \t" and not quoted:
            if any_text:
                words.append(word)
            word, any_text = "", False
        else:
            word += c
            any_text = True
        i += 1
    if any_text:
        words.append(word)
    return words


class Lines:
    """The images and the table, shared by the host and wine."""

    def make(self, work, stub, setup):
        src = os.path.join(work, "src")
        os.makedirs(os.path.join(src, "sub"))
        with open(os.path.join(src, "a.txt"), "w") as f:
            f.write("alpha " * 200)
        with open(os.path.join(src, "sub", "b.txt"), "w") as f:
            f.write("beta\n")
        inst = os.path.join(work, "inst-src")
        os.makedirs(inst)
        shutil.copy(setup, os.path.join(inst, "setup.exe"))
        with open(os.path.join(inst, "readme.txt"), "w") as f:
            f.write("readme\n")
        images = {}

        def image(name, inputs, *options):
            images[name] = mksfx(os.path.join(work, name + ".exe"), inputs, *options, stub=stub)
        image("plain", [src])
        image("damaged", [src], "--store")
        damage_archive(images["damaged"])
        image("secret", [src], "--password", "sesame")
        image("inst", [inst], "--silent", "--temp", "--run", "setup.exe", "--run-params", BUILTIN)
        image("runner", [inst], "--run", "setup.exe", "--run-params", BUILTIN, "--wait")
        # Passwords the builder would refuse (longer than the dialog takes)
        # or that its command line mangles go through a peer's archive.
        for name, password in PASSWORDS.items():
            archive = os.path.join(work, "pw-%d.zip" % len(images))
            r = run(["zip", "-q", "-r", "-P", password, archive, "."], cwd=src)
            if r.returncode:
                raise AssertionError(r.stderr)
            image("pw " + name, [], "--zip", archive)
        self.images = images

    def table(self, work):
        """Rows: the words, the folder the files land in (None: nowhere),
        the exit code, the log's lines before the outcome (each the start of
        a line after the caption), the files unzipped, the files expected in
        the folder, and the command's words after the program (None: it did
        not run)."""
        def out(name):
            return os.path.join(work, name)
        both = ["a.txt", "sub/b.txt"]
        setup = ["setup.exe", "readme.txt"]
        usage = "Usage: %s.exe [-silent] [-extract] [FOLDER]"

        def row(name, image, words, folder, code=0, lines=(), files=2, present=both,
                command=None):
            return dict(name=name, image=image, words=words, folder=folder, code=code,
                        lines=list(lines), files=files, present=present if folder else [],
                        command=command)
        rows = [
            # The folder ends where the next word begins, quoted or not.
            row("folder then log", "plain", ["-silent", win(out("out dir")), "-log", "{log}"],
                out("out dir")),
            row("unquoted folder of two words", "plain",
                ["-silent"] + win(out("two words")).split(" ") + ["-log", "{log}"],
                out("two words")),
            row("log then folder", "plain", ["-log", "{log}", "-silent", win(out("o1"))],
                out("o1")),
            row("a folder's trailing blank", "plain",
                ["-log", "{log}", "-silent", win(out("tb 2")) + " "], out("tb 2")),
            row("damaged image", "damaged", ["-silent", win(out("o2")), "-log", "{log}"],
                out("o2"), code=2, lines=["ZIP damaged: file %s\\a.txt: Bad CRC" % win(out("o2"))],
                files=1, present=["a.txt"]),
            row("password among the words", "secret",
                ["-log", "{log}", "-password", "sesame", "-silent", win(out("secret"))],
                out("secret")),
        ]
        # Help never unzips nor starts anything, even on a silent installer.
        for word in ("/?", "-?", "-help", "/HELP"):
            rows.append(row("help " + word, "inst", [word, "-log", "{log}"], None,
                            lines=[usage % "inst"], files=0))
        rows += [
            row("help after other words", "runner",
                ["-silent", win(out("help")), "-log", "{log}", "-?"], None,
                lines=[usage % "runner"], files=0),
            # Unzipped only: no command, no temporary folder.
            row("extract an installer", "inst", ["-extract", win(out("x")), "-log", "{log}"],
                out("x"), present=setup),
            row("extract, silent, words after it", "runner",
                ["-silent", "-log", "{log}", "-extract", win(out("x2")), "--", "/quiet"],
                out("x2"), present=setup),
            # The words after "--" follow the image's own parameters.
            row("arguments for an installer", "inst",
                ["-silent", "-log", "{log}", "--", "/quiet", "a b"], None,
                command=[BUILTIN, "/quiet", "a b"]),
            row("arguments with a quote", "runner",
                ["-silent", win(out("r")), "-log", "{log}", "--", 'say "hi"', "c:\\x y\\"],
                out("r"), present=setup, command=[BUILTIN, 'say "hi"', "c:\\x y\\"]),
            row("no arguments", "runner", ["-log", "{log}", "-silent", win(out("r2"))],
                out("r2"), present=setup, command=[BUILTIN]),
        ]
        for name, password in PASSWORDS.items():
            rows.append(row("password: " + name, "pw " + name,
                            ["-silent", win(out("pw " + name)), "-log", "{log}", "-password",
                             password], out("pw " + name)))
        return rows

    def check_row(self, row, code, log, command, work, tmp):
        name = row["name"]
        self.assertEqual(code, row["code"], (name, log))
        self.assertEqual(len(log), len(row["lines"]) + 1, (name, log))
        for line, want in zip(log, row["lines"]):
            self.assertTrue(line.startswith(CAPTION + want), (name, line, want))
        self.assertEqual(log[-1], outcome(row["files"], code), name)
        for p in row["present"]:
            self.assertTrue(os.path.exists(os.path.join(row["folder"], p)), (name, p))
        self.assertEqual(command, row["command"], name)
        # Nothing unzipped into the temporary folder's place, nor left there.
        self.assertEqual(os.listdir(tmp), [], name)
        for base, dirs, names in os.walk(work):
            for n in dirs + names:
                self.assertIsNone(WORD_IN_NAME.search(n), (name, os.path.join(base, n)))
        if name.startswith("password: "):
            text = "\n".join(log)
            for piece in re.split(r'[ "\\]+', PASSWORDS[name[len("password: "):]]):
                if len(piece) >= 2:
                    self.assertNotIn(piece, text, name)


class HostLines(Lines, unittest.TestCase):
    def setUp(self):
        self.work = tempdir(self)
        setup = os.path.join(self.work, "setup-program")
        with open(setup, "w") as f:
            f.write("a stand-in: the host starts no program\n")
        self.make(self.work, STUB64, setup)

    def test_each_line_unzips_logs_and_runs_as_its_row_says(self):
        tmp = os.path.join(self.work, "tmp")
        os.makedirs(tmp)
        for i, row in enumerate(self.table(self.work)):
            name, image, words = row["name"], row["image"], row["words"]
            with self.subTest(name):
                log = os.path.join(self.work, "log-%d" % i)
                words = [win(log) if w == "{log}" else w for w in words]
                r = run([SFXRUN, self.images[image], "--", windows_quote(words)],
                        env=dict(os.environ, TMP=tmp))
                shown = [l for l in r.stdout.splitlines() if l.startswith(("BOX ", "TITLE ",
                                                                            "PASSWORD "))]
                self.assertEqual(shown, [], name)
                started = [l for l in r.stdout.splitlines() if l.startswith("SHELL ")]
                command = None
                if started:
                    self.assertEqual(len(started), 1)
                    self.assertTrue(started[0].startswith("SHELL - setup.exe "), started)
                    command = windows_split(started[0][len("SHELL - setup.exe "):])
                self.check_row(row, r.returncode, read_log(log), command, self.work, tmp)

    def test_help_shows_its_box_or_console_and_nothing_else(self):
        # With a window, the usage is a box under the image's own caption.
        image = mksfx(os.path.join(self.work, "cap.exe"), [os.path.join(self.work, "src")],
                      "--caption", "Tool Setup", "--auto", "--run", "a.txt", stub=STUB64)
        r = run([SFXRUN, image, "--", "/?"])
        self.assertEqual(r.returncode, 0)
        boxes = [l for l in r.stdout.splitlines() if l.startswith("BOX ")]
        self.assertEqual(len(boxes), 1, r.stdout)
        self.assertTrue(boxes[0].startswith("BOX 0 Tool Setup | Usage: cap.exe "), boxes)
        self.assertIn("Exit codes: 0", boxes[0])
        self.assertFalse([l for l in r.stdout.splitlines() if l.startswith(("SHELL", "TITLE"))])
        # From a console, silent: the same text there.
        r = run([SFXRUN, "--console", self.images["inst"], "--", "-help"])
        self.assertEqual(r.returncode, 0)
        lines = r.stdout.splitlines()
        self.assertTrue(lines[0].startswith(CAPTION + "Usage: inst.exe"), lines)
        self.assertEqual(lines[-1], outcome(0, 0))

    def test_the_quoting_oracle(self):
        for words in (["a b", 'c"d', "e\\", 'f\\"g', "h\\\\", ""], ["/quiet"]):
            self.assertEqual(windows_split(windows_quote(words)), words)


class WineLines(Lines, HeadlessWineCase):
    """The x86-64 stub under wine64 with no display: wine quotes the words
    as a Windows caller would, and the recorder stands in for setup.exe."""

    def test_each_line_unzips_logs_and_runs_as_its_row_says(self):
        work = os.path.join(self.work, "lines")
        os.makedirs(work)
        self.make(work, STUB64, RECORDER)
        tmp = os.path.join(work, "tmp")
        os.makedirs(tmp)
        for i, row in enumerate(self.table(work)):
            name, image, words = row["name"], row["image"], row["words"]
            with self.subTest(name):
                log = os.path.join(work, "log-%d" % i)
                record = os.path.join(self.work, "record-%d" % i)
                words = [win(log) if w == "{log}" else w for w in words]
                env = dict(self.env, TMP=win(tmp), OSTREL_RECORD_LOG=win(record))
                code = subprocess.run(["wine", self.images[image]] + words, env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                      timeout=TIMEOUT).returncode
                command = None
                if os.path.exists(record):
                    with open(record, encoding="latin-1") as f:
                        command = windows_split(f.read().splitlines()[0])[1:]
                self.check_row(row, code, read_log(log), command, work, tmp)


if __name__ == "__main__":
    unittest.main()
