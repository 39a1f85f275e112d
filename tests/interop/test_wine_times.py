"""File times across time zones: an image built in UTC and unzipped under
wine64 nine hours east gets the source files' times, from the UTC time mksfx
writes beside each DOS time; an image without it (an archive of another tool
taken with --zip) keeps reading its DOS times as local time.  Other readers
still read the images."""
import calendar
import os
import subprocess
import sys
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import (MKSFX, STUB32, STUB64, check_zip_readers, mksfx, run, start_wine,  # noqa: E402
                    stop_wine, tempdir)

# Source times: two seconds apart from DOS's steps, one before 1980 (which a
# DOS time cannot hold), one in a folder.
SOURCES = {"a.txt": 1700000001, "sub/b.txt": 1500000000, "old.txt": 300000000}
TOKYO = 9 * 3600


def win(path):
    return "Z:" + path.replace("/", "\\")


class TimesAcrossZones(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not (subprocess.run(["which", "wine"], capture_output=True).returncode == 0
                and os.path.exists(STUB64) and os.path.exists(MKSFX)):
            raise unittest.SkipTest("wine64, mksfx or the x86-64 stub is missing")
        # The user's zone is set for the prefix from its start: Wine takes
        # its zone from the environment of the system beneath it.
        cls.env, cls.prefix = start_wine({"TZ": "Asia/Tokyo"})

    @classmethod
    def tearDownClass(cls):
        stop_wine(cls.env, cls.prefix)

    @staticmethod
    def sources(d):
        src = os.path.join(d, "src")
        for name, when in SOURCES.items():
            path = os.path.join(src, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(name)
            os.utime(path, (when, when))
        return src

    def unzip_under_wine(self, image, out, names):
        r = subprocess.run(["wine", image, "-silent", win(out)], env=self.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        self.assertEqual(r.returncode, 0)
        return {name: os.stat(os.path.join(out, name)).st_mtime for name in names}

    def test_times_built_in_utc_hold_in_tokyo(self):
        d = tempdir(self)
        src = TimesAcrossZones.sources(d)
        env = dict(os.environ, TZ="UTC")
        env.pop("SOURCE_DATE_EPOCH", None)
        image = os.path.join(d, "utc.exe")
        r = run([MKSFX, "--stub", STUB64, "-q", "--silent", "-o", image, src], env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        times = self.unzip_under_wine(image, os.path.join(d, "out"), SOURCES)
        for name, when in SOURCES.items():
            self.assertAlmostEqual(times[name], when, delta=2, msg=name)

        # The same files in an archive of another tool, with DOS times made
        # in UTC and no field beside them: read as Tokyo's local time, they
        # come out nine hours early, as before.
        plain = os.path.join(d, "plain.zip")
        expected = {}
        with zipfile.ZipFile(plain, "w") as z:
            for name in ("a.txt", "sub/b.txt"):
                info = zipfile.ZipInfo(name, time.gmtime(SOURCES[name])[:6])
                z.writestr(info, name)
                expected[name] = calendar.timegm(info.date_time + (0, 0, 0)) - TOKYO
        image = os.path.join(d, "plain.exe")
        r = run([MKSFX, "--stub", STUB64, "-q", "--silent", "-o", image, "--zip", plain],
                env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        times = self.unzip_under_wine(image, os.path.join(d, "out-plain"), expected)
        for name, when in expected.items():
            self.assertAlmostEqual(times[name], when, delta=2, msg=name)


class OtherReaders(unittest.TestCase):
    def test_images_with_the_field_read_everywhere(self):
        if not (os.path.exists(MKSFX) and os.path.exists(STUB32)):
            raise unittest.SkipTest("mksfx or the stub is missing")
        d = tempdir(self)
        src = TimesAcrossZones.sources(d)
        image = mksfx(os.path.join(d, "s.exe"), [src])
        self.assertEqual(sorted(check_zip_readers(self, image)),
                         ["a.txt", "old.txt", "sub/", "sub/b.txt"])
        env = dict(os.environ, TZ="UTC")
        r = run(["unzip", "-l", image], env=env)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("2023-11-14 22:13   a.txt", r.stdout)
        # 7-Zip and zipinfo take the field's time, to the second: the DOS
        # time holds an even one.
        r = run(["7z", "l", "-slt", "-tzip", image], env=env)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertRegex(r.stdout, r"Path = a\.txt\n(.+\n)*?Modified = 2023-11-14 22:13:21\n")
        r = run(["zipinfo", "-v", image, "a.txt"], env=env)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("(UT extra field modtime): 2023 Nov 14 22:13:21 UTC", r.stdout)
        self.assertIn("(DOS date/time):          2023 Nov 14 22:13:20", r.stdout)
        with zipfile.ZipFile(image) as z:
            self.assertEqual(z.getinfo("a.txt").date_time, (2023, 11, 14, 22, 13, 20))

if __name__ == "__main__":
    unittest.main()
