"""An installer's temporary folder under wine64: whatever its setup program
leaves in it (a name that a best-fitting conversion turns into a path, a
read-only file and folder, links to a folder outside), the clean-up removes
the folder and nothing outside it; an installer in a drive's root leaves
nothing behind; and a setup program that starts the real installer and
ends at once is waited for with everything it started."""
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import ROOT, HeadlessWineCase, setup_image, tree  # noqa: E402

SETUPWORK = os.path.join(ROOT, "build", "win64", "tests", "e2e", "setupwork.exe")
TIMEOUT = 180
CAPTION = "Ostrel Self-Extractor | "


def win(path):
    return "Z:" + path.replace("/", "\\")


class WineCleanup(HeadlessWineCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(SETUPWORK):
            raise unittest.SkipTest("the test setup program is missing")
        super().setUpClass()
        cls.drive_c = os.path.join(cls.prefix, "drive_c")
        users = [u for u in os.listdir(os.path.join(cls.drive_c, "users")) if u != "Public"]
        cls.profile = os.path.join(cls.drive_c, "users", users[0])
        cls.temp = os.path.join(cls.profile, "Temp")
        cls.images = {name: setup_image(cls.work, name, program, "--temp")
                      for name, program in (("work", SETUPWORK), ("record", cls.RECORDER))}

    def setUp(self):
        self.record = os.path.join(self.work, "record-" + self._testMethodName)
        self.log = os.path.join(self.work, "log-" + self._testMethodName)

    def start(self, image, **env):
        # Not through pipes: a process the system starts on the way (the
        # desktop, a console host) may hold them open after the run ended.
        return subprocess.Popen(["wine", image, "-silent", "-log", win(self.log)],
                                env=dict(self.env, OSTREL_RECORD_LOG=win(self.record), **env),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def recorded(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()

    def host_path(self, folder):
        self.assertRegex(folder, r"(?i)^C:\\users\\[^\\]+\\Temp\\ostrel[0-9a-f]{8}$")
        return os.path.join(self.drive_c, *folder[3:].split("\\"))

    def assert_removed_cleanly(self, folder, files=2):
        self.assertFalse(os.path.exists(self.host_path(folder)))
        self.assertEqual([n for n in os.listdir(self.temp) if n.lower().startswith("ostrel")], [])
        log = self.read_log().split("\r\n")[:-1]
        self.assertEqual(log[-1], CAPTION + "%d file(s) unzipped, exit code 0" % files, log)
        self.assertFalse([l for l in log if "Could not remove" in l], log)

    def test_what_setup_leaves_goes_and_nothing_outside_changes(self):
        outside = os.path.join(self.drive_c, "outside")
        os.makedirs(os.path.join(outside, "inner"))
        for path in (os.path.join(outside, "keep.txt"), os.path.join(outside, "inner", "b.txt")):
            with open(path, "w") as f:
                f.write("keep\n")
        # Where "..＼..＼victim2" would lead from the temporary folder.
        victim = os.path.join(self.profile, "victim2")
        os.makedirs(victim)
        with open(os.path.join(victim, "keep.txt"), "w") as f:
            f.write("keep\n")
        before = tree(outside), tree(victim)
        go = os.path.join(self.work, "go")
        p = self.start(self.images["work"], OSTREL_SETUP="hostile",
                       OSTREL_SETUP_OUTSIDE="C:\\outside", OSTREL_SETUP_GO=win(go))
        links = []
        try:
            self.wait_for(lambda: len(self.recorded()) >= 4, p)
            lines = self.recorded()
            self.assertEqual(lines[1:4], ["made victim2", "made data.txt read-only",
                                          "made locked read-only"], lines)
            # Wine makes neither symbolic links nor junctions: links of the
            # host's own to folders stand in for them, which Wine lists as
            # links.  (A host link to a file it lists as the file, and
            # deletes what it points at.)
            folder = self.host_path(lines[0])
            links = [os.path.join(folder, "folder-link"),
                     os.path.join(folder, "locked", "nested-link")]
            for link in links:
                os.symlink(outside, link)
        finally:
            open(go, "w").close()
        # Wine 8 cannot remove a host link either: the clean-up waits, says
        # so, and goes on trying; once the links are gone it succeeds.
        self.wait_for(lambda: p.poll() is not None or "in use; trying again" in self.read_log(), p)
        self.assertEqual((tree(outside), tree(victim)), before)
        for link in links:
            if os.path.lexists(link):
                os.unlink(link)
        self.assertEqual(p.wait(timeout=TIMEOUT), 0)
        self.assertEqual((tree(outside), tree(victim)), before)
        self.assert_removed_cleanly(lines[0])

    def wait_for(self, condition, process):
        deadline = time.time() + TIMEOUT
        while not condition() and time.time() < deadline and process.poll() is None:
            time.sleep(0.1)

    def read_log(self):
        if not os.path.exists(self.log):
            return ""
        with open(self.log, "rb") as f:
            return f.read().decode("latin-1")

    def test_an_installer_in_the_root_of_the_drive_of_tmp_leaves_nothing(self):
        image = os.path.join(self.drive_c, "r.exe")
        shutil.copy(self.images["record"], image)
        p = subprocess.Popen(["wine", "C:\\r.exe", "-silent", "-log", win(self.log)],
                             env=dict(self.env, OSTREL_RECORD_LOG=win(self.record),
                                      OSTREL_RECORD_EXIT="7"),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertEqual(p.wait(timeout=TIMEOUT), 7)
        folder = self.recorded()[1]
        self.assertFalse(os.path.exists(self.host_path(folder)))
        self.assertEqual([n for n in os.listdir(self.temp) if n.lower().startswith("ostrel")], [])

    def test_the_wait_covers_what_setup_started(self):
        # setup.exe starts a second program and ends with 0 at once; that one
        # sleeps 5 s, writes a marker into the folder and ends with 4.
        began = time.time()
        code = self.start(self.images["work"], OSTREL_SETUP="spawn").wait(timeout=TIMEOUT)
        self.assertGreaterEqual(time.time() - began, 5)
        self.assertEqual(code, 0)
        lines = self.recorded()
        self.assertEqual(lines[1:], ["started child", "wrote marker"], lines)
        self.assert_removed_cleanly(lines[0])


if __name__ == "__main__":
    unittest.main()
