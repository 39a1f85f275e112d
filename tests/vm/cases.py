#!/usr/bin/env python3
"""The shipped i686 stub end to end, and the Windows unit tests built for
i686, in the i686 guest's 32-bit Wine (scripts/vm-i686 boots it).

The images are made here by mksfx with its default stub, the i686 one; one
test boot runs every case (tests/vm/guest-run), and the results come back
on the work disk to be checked here: the unzipped files by content, the exit
codes, the lines of our scripted user (tests/e2e/driver.exe, built for i686:
its boxes, password dialogs and the program's exit code) and the stub's own
-log lines.

    cases.py list                 the case names
    cases.py stage WORK [NAME...] WORK/disk: what the work disk carries
    cases.py check WORK [NAME...] WORK/result: what came back; exits 1 on a fault

A case is one Case(...) in CASES; see its fields below.  Paths in a case's
words and expectations are written with {image}, {out}, {log}, {record},
{case} (the case's folder) and {bin} (the i686 test programs), which stand
for the guest's Windows paths (Z:\\work\\cases\\NAME\\...); {refused} is a
password that the image's check bytes refuse.
"""
import os
import re
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "interop"))
from common import ROOT, mksfx, refused_password, tree  # noqa: E402
from test_encrypted import PASSWORD_LINE  # noqa: E402
from test_extract import sample_files  # noqa: E402
from test_listing import MARK  # noqa: E402
from test_resources import OWN_IMAGES, write_ico  # noqa: E402
from test_silent import CAPTION, damage_archive, outcome  # noqa: E402
from test_span import WRONG_DISK, make_source  # noqa: E402

STUB = os.path.join(ROOT, "build", "win32", "sfxstub.exe")
BIN = os.path.join(ROOT, "build", "win32", "tests")
# The programs the guest runs from {bin}; setup.exe is packed by the cases
# that start one, and keepalive.exe keeps Wine's own processes up.
PROGRAMS = {"driver.exe": "e2e/driver.exe", "shellview.exe": "e2e/shellview.exe",
            "setup.exe": "e2e/recorder_gui.exe", "keepalive.exe": "e2e/recorder_gui.exe",
            "unit_tests_win.exe": "unit/unit_tests_win.exe"}
GUEST = "Z:\\work"


class Case:
    """One run in the guest.

    name      the case's folder name (letters, digits, dashes)
    source    a function filling the folder of files to pack (None: no image)
    options   mksfx's options; the image is {image} (with span, the set's
              first disk is disk1\\SETUP.exe)
    prepare   a function(case folder, source folder) run after mksfx: damage
              the image, leave old files in {out}, ...
    words     the command run under wine in the guest
    env       extra environment of that command
    code      its exit code (None: not checked; the driver's EXIT line is
              the program's code)
    lines     the driver's lines as BOX <text> (the box's style left out),
              PASSWORD <title> and EXIT <code>, all of them in order
    output    the command's standard output, every line, exactly
    grep      patterns that some line of standard output must match
    log       the -log file's lines, each must start with its entry
    files     what {out} holds afterwards: "source" (the packed tree),
              "none" (no file, folders allowed), a dict as tree() gives, or
              None (not looked at)
    check     a function(result folder) -> list of faults, for the rest
    timeout   seconds for the run in the guest
    """

    def __init__(self, name, source=None, options=(), prepare=None, words=(), env=None,
                 code=None, lines=None, output=None, grep=(), log=None, files=None, check=None,
                 timeout=240):
        self.__dict__.update(name=name, source=source, options=list(options), prepare=prepare,
                             words=list(words), env=env or {}, code=code, lines=lines,
                             output=output, grep=list(grep), log=log, files=files, check=check,
                             timeout=timeout)


def guest(case, text):
    paths = {"image": "{case}\\image.exe", "out": "{case}\\out", "log": "{case}\\log",
             "record": "{case}\\record", "bin": GUEST + "\\bin"}
    for key, value in paths.items():
        text = text.replace("{%s}" % key, value)
    return text.replace("{case}", GUEST + "\\cases\\" + case.name)


# Sources ---------------------------------------------------------------

def text_files(folder):
    """Two small texts, one in a subfolder (the damage finds "alpha alpha")."""
    for name, text in (("a.txt", "alpha " * 200), ("sub/b.txt", "beta\n")):
        os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)


def larger_files(folder):
    make_source(folder, 300_000)


def setup_files(folder):
    """Our recorder as setup.exe, and a readme."""
    os.makedirs(folder, exist_ok=True)
    shutil.copy(os.path.join(BIN, PROGRAMS["setup.exe"]), os.path.join(folder, "setup.exe"))
    with open(os.path.join(folder, "readme.txt"), "w") as f:
        f.write("readme\n")


def span_files(folder):
    make_source(folder, 120_000)


def western_names(folder):
    for name in ("Café.txt", "déjà/vu.txt"):
        os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
        with open(os.path.join(folder, name), "w") as f:
            f.write(name + "\n")


def cyrillic_names(folder):
    for name in ("a.txt", "Привет.txt"):
        with open(os.path.join(folder, name), "w") as f:
            f.write("text\n")


def every_script(folder):
    for name in ("Привет.txt", "日本語.txt", "Ελληνικά/α.txt", "😀.txt", "Café.txt"):
        os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
        with open(os.path.join(folder, name), "w") as f:
            f.write(name + "\n")


# Preparations -----------------------------------------------------------

def damage(case_dir, src):
    damage_archive(os.path.join(case_dir, "image.exe"))


def old_file(case_dir, src):
    os.makedirs(os.path.join(case_dir, "out"))
    with open(os.path.join(case_dir, "out", "a.txt"), "w") as f:
        f.write("old")


def mark_image(case_dir, src):
    # The guest's Wine keeps a stream "file:name" as a file of that name.
    with open(os.path.join(case_dir, "image.exe:Zone.Identifier"), "wb") as f:
        f.write(MARK)


def unlabel_disks(case_dir, src):
    # Wine keeps a drive's label for the life of its server, which lasts
    # the whole boot: the disks carry none, and each prompt is answered Ignore.
    for d in os.listdir(case_dir):
        if d.startswith("disk"):
            os.remove(os.path.join(case_dir, d, ".windows-label"))


# Checks -----------------------------------------------------------------

def marked(result):
    want = {n: d for n, d in tree(os.path.join(result, "src")).items()}
    want.update({n + ":Zone.Identifier": MARK for n, d in list(want.items()) if d is not None})
    got = tree(os.path.join(result, "out"))
    return [] if got == want else ["the unzipped files and their marks differ: %s" % sorted(got)]


def recorded(result):
    path = os.path.join(result, "record")
    if not os.path.exists(path):
        return None
    with open(path, errors="replace") as f:
        return f.read().splitlines()


def ran_in_out(case):
    def check(result):
        record = recorded(result)
        want = guest(case, "{out}").lower()
        if not record or record[1].lower() != want:
            return ["setup.exe did not run in %s: %s" % (want, record)]
        return []
    return check


def not_run(result):
    record = recorded(result)
    return ["setup.exe ran: %s" % record] if record else []


def ran_with(words):
    def check(result):
        record = recorded(result)
        if not record or not record[0].rstrip().endswith(words):
            return ["setup.exe's command line does not end in %r: %s" % (words, record)]
        return []
    return check


def temp_removed(result):
    record = recorded(result)
    if not record:
        return ["setup.exe did not run"]
    faults = []
    if not re.match(r"(?i)^C:\\users\\[^\\]+\\Temp\\ostrel[0-9a-f]{8}$", record[1]):
        faults.append("setup.exe ran in %s, not a new temporary folder" % record[1])
    with open(os.path.join(result, "temp-after")) as f:
        left = [n for n in f.read().split() if n.lower().startswith("ostrel")]
    if left:
        faults.append("the temporary folder is still there: %s" % left)
    return faults


def unit_tests_ran(result):
    with open(os.path.join(result, "stdout"), errors="replace") as f:
        text = f.read()
    m = re.search(r"^\[  PASSED  \] (\d+) tests?", text, re.M)
    return [] if m and int(m.group(1)) > 0 else ["no test passed"]


# The table --------------------------------------------------------------

# The driver waits longer for a window than on the machine: the guest is
# emulated, and a program's start takes seconds.
DRIVER = ["{bin}\\driver.exe", "--timeout", "180"]
UNZIP = DRIVER + ["--folder", "{out}", "--unzip"]
SILENT = ["{image}", "-silent", "-log", "{log}"]


def successes(n):
    return "BOX %d file(s) unzipped successfully" % n


def make_cases():
    setup_env = {"OSTREL_RECORD_EXIT": "7", "OSTREL_RECORD_LOG": "{record}"}
    wait = Case("run-wait-exit-7", setup_files, ["--run", "setup.exe", "--wait"],
                words=DRIVER + ["--", "{image}", "-auto", "{out}"],
                env=dict(setup_env, OSTREL_RECORD_SLEEP="1500"), lines=["EXIT 7"], files="source")
    wait.check = ran_in_out(wait)
    n_sample, n_larger = 5, 43
    return [
        Case("deflated", larger_files, words=UNZIP + ["--", "{image}"],
             lines=[successes(n_larger), "EXIT 0"], files="source"),
        Case("stored", sample_files, ["--store"], words=UNZIP + ["--", "{image}"],
             lines=[successes(n_sample), "EXIT 0"], files="source"),
        Case("password-right", sample_files, ["--password", "sesame"],
             words=UNZIP + ["--password", "sesame", "--", "{image}"],
             lines=[PASSWORD_LINE, successes(n_sample), "EXIT 0"], files="source"),
        Case("password-wrong", sample_files, ["--password", "sesame"],
             words=UNZIP + ["--password", "{refused}", "--", "{image}"],
             lines=[PASSWORD_LINE, "BOX Incorrect password specified", "EXIT 2"], files="none"),
        Case("password-none-silent", text_files, ["--password", "sesame"],
             words=SILENT + ["{out}"], code=2,
             log=[CAPTION + "No password specified", outcome(0, 2)], files="none"),
        wait,
        Case("temp-folder", setup_files, ["--run", "setup.exe", "--temp"],
             words=["{image}", "-silent"], env=setup_env, code=7, check=temp_removed),
        Case("auto-on-dialog-image", sample_files, words=DRIVER + ["--", "{image}", "-auto", "{out}"],
             lines=["EXIT 0"], files="source"),
        Case("damaged", text_files, ["--store"], prepare=damage, words=SILENT + ["{out}"], code=2,
             log=[CAPTION + "ZIP damaged: file {out}\\a.txt: Bad CRC", outcome(1, 2)]),
        Case("spanned", span_files, ["--span", "150000"], prepare=unlabel_disks,
             words=DRIVER + ["--pause-at-box"] + ["--answer", "ignore"] * 4 +
             ["--unzip", "--folder", "{out}", "--", "A:\\SETUP.EXE"],
             lines=["BOX " + WRONG_DISK % n for n in (1, 1, 1, 2)] + [successes(43), "EXIT 0"],
             files="source"),
        Case("overwrite-silent", text_files, prepare=old_file, words=SILENT + ["{out}"], code=0,
             log=[CAPTION + "File {out}\\a.txt already exists.  Overwrite file?", outcome(2, 0)],
             files="source"),
        Case("mark-of-the-web", text_files, prepare=mark_image, words=UNZIP + ["--", "{image}"],
             lines=[successes(2), "EXIT 0"], check=marked),
        Case("resources", sample_files, ["--icon", "{own.ico}", "--version-info", "ProductName=X",
                                         "--version-info", "FileVersion=1.2.3.4"],
             words=["{bin}\\shellview.exe", "{image}", "ProductName", "FileVersion"], code=0,
             output=["ICONS 1", "LARGE 32x32", "SMALL 16x16", "VERSION 1.2.3.4",
                     "STRING ProductName X", "STRING FileVersion 1.2.3.4"]),
        # The command line: help, unzipping only, and the words for the command.
        Case("help", setup_files, ["--silent", "--temp", "--run", "setup.exe"],
             words=["{image}", "/?", "-log", "{log}"], env=setup_env, code=0,
             log=[CAPTION + "Usage: image.exe [-silent] [-extract] [FOLDER]", outcome(0, 0)],
             files="none", check=not_run),
        Case("extract-an-installer", setup_files, ["--silent", "--temp", "--run", "setup.exe"],
             words=["{image}", "-extract", "{out}", "-log", "{log}"], env=setup_env, code=0,
             log=[outcome(2, 0)], files="source", check=not_run),
        Case("words-after-dashes", setup_files,
             ["--run", "setup.exe", "--run-params", "builtin", "--wait"],
             words=SILENT + ["{out}", "--", "/quiet", "a b"], env=setup_env, code=7,
             log=[outcome(2, 7)], files="source", check=ran_with('builtin /quiet "a b"')),
        # Names through the Unicode path field mksfx writes beside the
        # page's bytes (--codepage): exact where the guest's page (1252)
        # holds them, else the run ends before the entry.
        Case("names-in-the-page", western_names, ["--codepage", "1252"],
             words=UNZIP + ["--", "{image}"],
             lines=[successes(2), "EXIT 0"], files="source"),
        # The same names in UTF-8, mksfx's default.
        Case("names-in-utf8", western_names, words=UNZIP + ["--", "{image}"],
             lines=[successes(2), "EXIT 0"], files="source"),
        Case("names-of-another-page", cyrillic_names, ["--codepage", "1251"],
             words=SILENT + ["{out}"], code=0, log=[outcome(2, 0)], files="source"),
        Case("names-of-every-script", every_script, words=SILENT + ["{out}"], code=0,
             log=[outcome(5, 0)], files="source"),
        Case("unit-tests", words=["{bin}\\unit_tests_win.exe", "--gtest_brief=1"], code=0,
             check=unit_tests_ran, timeout=900),
    ]


CASES = make_cases()


def chosen(names):
    if not names:
        return CASES
    known = {c.name: c for c in CASES}
    unknown = [n for n in names if n not in known]
    if unknown:
        sys.exit("no such case: %s (cases.py list names them)" % ", ".join(unknown))
    return [known[n] for n in names]


# Staging: the work disk -------------------------------------------------

def stage(work, names):
    disk = os.path.join(work, "disk")
    shutil.rmtree(disk, ignore_errors=True)
    os.makedirs(os.path.join(disk, "bin"))
    shutil.copy(os.path.join(HERE, "guest-run"), os.path.join(disk, "run.sh"))
    for name, path in PROGRAMS.items():
        if name != "setup.exe":
            shutil.copy(os.path.join(BIN, path), os.path.join(disk, "bin", name))
    icon = write_ico(os.path.join(work, "own.ico"), OWN_IMAGES)
    for case in chosen(names):
        d = os.path.join(disk, "cases", case.name)
        os.makedirs(d)
        if case.source:
            src = os.path.join(work, "src", case.name)
            shutil.rmtree(src, ignore_errors=True)
            os.makedirs(src)
            case.source(src)
            options = [o.replace("{own.ico}", icon) for o in case.options]
            if "--span" in options:
                mksfx(os.path.join(d, "SETUP.exe"), [src + "/"], *options, stub=STUB)
            else:
                mksfx(os.path.join(d, "image.exe"), [src + "/"], *options, stub=STUB)
            if case.prepare:
                case.prepare(d, src)
        words = [guest(case, w) for w in case.words]
        if any("{refused}" in w for w in words):
            refused = refused_password(os.path.join(d, "image.exe"))
            words = [w.replace("{refused}", refused) for w in words]
        with open(os.path.join(d, "args"), "w") as f:
            f.write("".join(w + "\n" for w in words))
        with open(os.path.join(d, "env"), "w") as f:
            f.write("".join("%s=%s\n" % (k, guest(case, v)) for k, v in case.env.items()))
        with open(os.path.join(d, "timeout"), "w") as f:
            f.write("%d\n" % case.timeout)


# Checking: the results --------------------------------------------------

def read_lines(path, encoding="utf-8", newline="\n"):
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        text = f.read().decode(encoding, "replace").replace("\r\n", "\n")
    return text.split("\n")[:-1] if text.endswith("\n") else text.split("\n") if text else []


def driver_lines(stdout):
    out = []
    for line in stdout or []:
        if line.startswith("BOX "):
            out.append("BOX " + line.split(" | ", 1)[-1])
        elif line.startswith(("PASSWORD ", "EXIT ", "TIMEOUT")) or line == "TIMEOUT":
            out.append(line)
    return out


def faults_of(case, work):
    result = os.path.join(work, "result", "cases", case.name)
    if not os.path.isdir(result):
        return ["no result came back from the guest"]
    code = read_lines(os.path.join(result, "exit"))
    stdout = read_lines(os.path.join(result, "stdout"))
    faults = []
    if not code:
        return ["the guest did not run the case"]
    if case.code is not None and code[0] != str(case.code):
        faults.append("exit code %s, wanted %d" % (code[0], case.code))
    if code[0] == "124":
        faults.append("did not end within %d s" % case.timeout)
    if case.lines is not None and driver_lines(stdout) != [guest(case, l) for l in case.lines]:
        faults.append("driver's lines %s, wanted %s" % (driver_lines(stdout),
                                                        [guest(case, l) for l in case.lines]))
    if case.output is not None and stdout != case.output:
        faults.append("output %s, wanted %s" % (stdout, case.output))
    for pattern in case.grep:
        if not any(re.search(pattern, l) for l in stdout or []):
            faults.append("no line of the output matches %r" % pattern)
    if case.log is not None:
        log = read_lines(os.path.join(result, "log"), "latin-1") or []
        want = [guest(case, l) for l in case.log]
        if len(log) != len(want) or not all(l.startswith(w) for l, w in zip(log, want)):
            faults.append("log %s, wanted lines starting %s" % (log, want))
    out = os.path.join(result, "out")
    got = tree(out) if os.path.isdir(out) else {}
    if case.files == "source":
        want = tree(os.path.join(work, "src", case.name))
        if got != want:
            missing = sorted(set(want) - set(got))
            wrong = sorted(n for n in set(want) & set(got) if want[n] != got[n])
            extra = sorted(set(got) - set(want))
            faults.append("unzipped files differ: missing %s, different %s, extra %s"
                          % (missing, wrong, extra))
    elif case.files == "none" and [n for n, d in got.items() if d is not None]:
        faults.append("files were left: %s" % sorted(got))
    elif isinstance(case.files, dict) and got != case.files:
        faults.append("unzipped files %s, wanted %s" % (sorted(got), sorted(case.files)))
    if case.check:
        os.makedirs(os.path.join(result, "src"), exist_ok=True)
        src = os.path.join(work, "src", case.name)
        if os.path.isdir(src):
            shutil.rmtree(os.path.join(result, "src"))
            shutil.copytree(src, os.path.join(result, "src"))
        faults += case.check(result)
    return faults


def check(work, names):
    failed = []
    for case in chosen(names):
        faults = faults_of(case, work)
        result = os.path.join(work, "result", "cases", case.name)
        ms = read_lines(os.path.join(result, "ms")) or ["?"]
        print("%-4s %-24s %6s ms" % ("ok" if not faults else "FAIL", case.name, ms[0]))
        for fault in faults:
            print("     " + fault)
        if faults:
            stdout = read_lines(os.path.join(result, "stdout")) or []
            stderr = read_lines(os.path.join(result, "stderr")) or []
            for line in (stdout + stderr)[-15:]:
                print("     | " + line)
            failed.append(case.name)
    if failed:
        print("FAILED in the i686 guest: " + ", ".join(failed))
        return 1
    print("all %d cases passed in the i686 guest" % len(chosen(names)))
    return 0


def main(argv):
    if len(argv) >= 1 and argv[0] == "list":
        print("\n".join(c.name for c in CASES))
        return 0
    if len(argv) >= 2 and argv[0] == "stage":
        stage(argv[1], argv[2:])
        return 0
    if len(argv) >= 2 and argv[0] == "check":
        return check(argv[1], argv[2:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
