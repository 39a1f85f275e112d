"""Entry names in the Windows code page the packager chooses with
--codepage: mksfx writes a name from the file system (UTF-8 here) or one
marked UTF-8 in a --zip archive in the page's bytes, refuses one the page
cannot hold, and under wine64 the file gets the name the packager saw, from
such an image as from one with names in UTF-8 (the default)."""
import os
import subprocess
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import (MKSFX, STUB32, STUB64, WineCase, mksfx, run, sfxrun, start_wine,  # noqa: E402
                    stop_wine, tempdir)


def stored_names(image):
    """Each entry's name bytes as stored, and whether it is marked UTF-8."""
    with zipfile.ZipFile(image) as z:
        return [(i.orig_filename.encode("cp437") if not i.flag_bits & 0x800 else
                 i.filename.encode(), bool(i.flag_bits & 0x800)) for i in z.infolist()]


def write(folder, name, data=b"x"):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


class Names(unittest.TestCase):
    def setUp(self):
        self.dir = tempdir(self)

    def test_folder_names_are_written_in_the_page(self):
        cases = [
            (1252, ["Café.txt", "déjà/€.txt"]),
            (1251, ["Привет.txt"]),
            (932, ["ソfile.txt", "日本/a.txt"]),
            (936, ["中文.txt"]),
        ]
        for page, names in cases:
            with self.subTest(page=page):
                src = os.path.join(self.dir, "src%d" % page)
                for n in names:
                    write(src, n)
                image = mksfx(os.path.join(self.dir, "%d.exe" % page), [src],
                              "--codepage", str(page))
                want = sorted(n.encode("cp%d" % page) for n in names)
                got = sorted(n for n, utf8 in stored_names(image) if not n.endswith(b"/"))
                self.assertEqual(got, want)
                self.assertFalse(any(utf8 for n, utf8 in stored_names(image)))
        # On the host the bytes land as they are.
        image = os.path.join(self.dir, "1252.exe")
        out = os.path.join(self.dir, "out")
        status, boxes = sfxrun(image, out)
        self.assertEqual(status, 0, boxes)
        self.assertEqual(sorted(os.listdir(os.fsencode(out))), [b"Caf\xe9.txt", b"d\xe9j\xe0"])

    def test_names_the_page_cannot_hold_are_refused(self):
        cases = [
            (["--codepage", "1252"], "Ω.txt", "code page 1252"),
            (["--codepage", "932"], "Café.txt", "code page 932"),
        ]
        for options, name, words in cases:
            with self.subTest(name=name):
                src = os.path.join(self.dir, "bad")
                write(src, name)
                out = os.path.join(self.dir, "bad.exe")
                r = run([MKSFX, "--stub", STUB32, *options, "-o", out, src])
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
                self.assertIn(name, r.stderr)
                self.assertIn(words, r.stderr)
                self.assertFalse(os.path.exists(out))
                os.remove(os.path.join(src, name))

    def test_zip_names_marked_utf8_are_converted(self):
        archive = os.path.join(self.dir, "py.zip")
        with zipfile.ZipFile(archive, "w") as z:  # Python marks non-ASCII names UTF-8
            z.writestr("Café.txt", b"coffee")
            z.writestr("plain.txt", b"plain")
        image = mksfx(os.path.join(self.dir, "py.exe"), [], "--codepage", "1252", "--zip", archive)
        self.assertEqual(stored_names(image), [(b"Caf\xe9.txt", False), (b"plain.txt", False)])
        self.assertEqual(run(["unzip", "-t", image]).returncode, 0)
        greek = os.path.join(self.dir, "greek.zip")
        with zipfile.ZipFile(greek, "w") as z:
            z.writestr("Ωμέγα.txt", b"w")
        r = run([MKSFX, "--stub", STUB32, "--codepage", "1252", "-o", os.path.join(self.dir, "g.exe"),
                 "--zip", greek])
        self.assertEqual(r.returncode, 1)
        self.assertIn("code page 1252", r.stderr)
        image = mksfx(os.path.join(self.dir, "g.exe"), [], "--codepage", "1253", "--zip", greek)
        self.assertEqual(stored_names(image), [("Ωμέγα.txt".encode("cp1253"), False)])


def infozip(folder, archive, *names):
    """Info-ZIP's zip of names in folder, run as on a Linux desktop (UTF-8)."""
    env = dict(os.environ, LC_ALL="C.UTF-8")
    r = subprocess.run(["zip", "-q", "-X", archive, *names], cwd=folder, env=env,
                       capture_output=True)
    if r.returncode != 0:
        raise AssertionError("zip failed: %r" % r.stderr)
    return archive


class OtherToolsNames(unittest.TestCase):
    def setUp(self):
        self.dir = tempdir(self)

    def test_infozip_names_arrive_in_the_page(self):
        # zip on Linux stores the UTF-8 bytes unmarked, in some builds and
        # locales with a Unicode path field for them: read either way, the
        # name is the one the packager saw.
        src = os.path.join(self.dir, "src")
        write(src, "Café.txt", b"coffee")
        archive = infozip(src, os.path.join(self.dir, "iz.zip"), "Café.txt")
        out = os.path.join(self.dir, "iz.exe")
        r = run([MKSFX, "--stub", STUB32, "--codepage", "1252", "-o", out, "--zip", archive])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(stored_names(out), [(b"Caf\xe9.txt", False)])
        # Without the field, the unmarked UTF-8 is still read as UTF-8, with a
        # note; asked to, mksfx reads it the old way.
        bare = os.path.join(self.dir, "bare.zip")
        with zipfile.ZipFile(bare, "w") as z:
            info = zipfile.ZipInfo("Café.txt")
            z.writestr(info, b"coffee")
        with open(bare, "rb") as f:
            cleared = bytearray(f.read())
        for sig in (b"PK\x03\x04", b"PK\x01\x02"):
            at = cleared.find(sig)
            flag_at = at + (6 if sig == b"PK\x03\x04" else 8)
            cleared[flag_at + 1] &= ~0x08  # clear bit 11
        with open(bare, "wb") as f:
            f.write(cleared)
        r = run([MKSFX, "--stub", STUB32, "--codepage", "1252", "-o", out, "--zip", bare])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("1 name without the UTF-8 mark read as UTF-8", r.stderr)
        self.assertEqual(stored_names(out), [(b"Caf\xe9.txt", False)])
        r = run([MKSFX, "--stub", STUB32, "--codepage", "1252", "-o", out, "--zip-names-in-codepage",
                 "--zip", bare])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(stored_names(out), [(b"Caf\xc3\xa9.txt", False)])

    def test_other_tools_list_the_utf8_names(self):
        src = os.path.join(self.dir, "src")
        write(src, "Café.txt", b"coffee")
        write(src, "déjà/vu.txt", b"again")
        image = mksfx(os.path.join(self.dir, "names.exe"), [src], "--codepage", "1252")
        env = dict(os.environ, LC_ALL="C.UTF-8")
        r = subprocess.run(["unzip", "-Z1", image], env=env, capture_output=True)
        self.assertEqual(r.stdout.decode().split("\n")[:3], ["Café.txt", "déjà/", "déjà/vu.txt"])
        with zipfile.ZipFile(image) as z:  # reads the stored bytes as 437, as it should
            self.assertEqual(z.namelist()[0], b"Caf\xe9.txt".decode("cp437"))


class NamesUnderWine(WineCase):
    def test_the_packagers_name_arrives(self):
        write(self.src, "Café.txt", b"coffee")
        write(self.src, "déjà/vu.txt", b"again")
        for form, options in [("UTF-8", []), ("1252", ["--codepage", "1252"])]:
            with self.subTest(form):
                image = mksfx(os.path.join(self.work, "names-%s.exe" % form), [self.src], *options,
                              stub=STUB64)
                out = os.path.join(self.work, "out-" + form)
                args = ["wine", self.DRIVER, "--", "Z:" + image.replace("/", "\\"),
                        "-auto", "Z:" + out.replace("/", "\\")]
                r = subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=120)
                self.assertIn("EXIT 0", r.stdout)
                self.assertEqual(sorted(os.listdir(out)), ["Café.txt", "déjà"])
                with open(os.path.join(out, "déjà", "vu.txt"), "rb") as f:
                    self.assertEqual(f.read(), b"again")

    def test_an_infozip_archives_name_arrives(self):
        src = os.path.join(self.work, "iz")
        write(src, "Café.txt", b"coffee")
        archive = infozip(src, os.path.join(self.work, "iz.zip"), "Café.txt")
        image = mksfx(os.path.join(self.work, "iz.exe"), [], "--zip", archive, stub=STUB64)
        out = os.path.join(self.work, "iz-out")
        args = ["wine", self.DRIVER, "--", "Z:" + image.replace("/", "\\"),
                "-auto", "Z:" + out.replace("/", "\\")]
        r = subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=120)
        self.assertIn("EXIT 0", r.stdout)
        self.assertEqual(os.listdir(out), ["Café.txt"])


def locale_env(work, name):
    """Wine takes its ANSI code page from the locale: one made here with
    localedef, since a fresh machine may have none but C."""
    locales = os.path.join(work, "locales")
    os.makedirs(locales, exist_ok=True)
    language = name.split(".")[0]
    made = run(["localedef", "-i", language, "-f", "UTF-8", os.path.join(locales, name)])
    if not os.path.isdir(os.path.join(locales, name)):
        raise AssertionError("localedef could not make %s: %s" % (name, made.stderr))
    return {"LOCPATH": locales, "LC_ALL": name}


class NamesUnderAnotherPage(WineCase):
    """An image's names on a system whose ANSI page is not the image's: the
    Unicode path field mksfx writes beside a name gives it, and through the
    wide calls of the NT family it arrives exactly, whatever the page.  (In
    the ANSI form of the 95 family a name the page cannot hold ends the run:
    the unit tests force that form.)"""

    def unzip(self, env, image, out):
        args = ["wine", self.DRIVER, "--", "Z:" + image.replace("/", "\\"),
                "-auto", "Z:" + out.replace("/", "\\")]
        r = subprocess.run(args, env=env, capture_output=True, text=True, errors="replace",
                           timeout=120)
        lines = [l for l in r.stdout.splitlines() if l.startswith(("BOX ", "EXIT"))]
        return lines, (sorted(os.listdir(out)) if os.path.isdir(out) else [])

    def test_names_arrive_exactly(self):
        russian, prefix = start_wine(locale_env(self.work, "ru_RU.UTF-8"))
        self.addCleanup(stop_wine, russian, prefix)
        cyrillic = os.path.join(self.work, "cyrillic")
        write(cyrillic, "Привет.txt", b"hello")
        write(cyrillic, "a.txt", b"a")
        western = os.path.join(self.work, "western")
        write(western, "Café.txt", b"coffee")
        images = {"1251": mksfx(os.path.join(self.work, "1251.exe"), [cyrillic], "--codepage",
                                "1251", stub=STUB64),
                  "1252": mksfx(os.path.join(self.work, "1252.exe"), [western], "--codepage",
                                "1252", stub=STUB64)}
        # Another tool's archive: page-1251 bytes and no field, read as the page's.
        bare = os.path.join(self.work, "bare.zip")
        with zipfile.ZipFile(bare, "w") as z:
            z.writestr("QQQQQQ.txt", b"hi")
        with open(bare, "rb") as f:
            data = f.read().replace(b"QQQQQQ", "Привет".encode("cp1251"))
        with open(bare, "wb") as f:
            f.write(data)
        images["bare"] = mksfx(os.path.join(self.work, "bare.exe"), [], "--codepage", "1251",
                               "--zip-names-in-codepage", "--zip", bare, stub=STUB64)
        for name, env, image, files in [
                ("1251 image, page 1251", russian, "1251", ["a.txt", "Привет.txt"]),
                ("1251 image, page 1252", self.env, "1251", ["a.txt", "Привет.txt"]),
                ("1252 image, page 1251", russian, "1252", ["Café.txt"]),
                ("1252 image, page 1252", self.env, "1252", ["Café.txt"]),
                ("another tool's 1251 names, page 1251", russian, "bare", ["Привет.txt"])]:
            with self.subTest(name):
                out = os.path.join(self.work, "out-" + name.replace(" ", "-").replace(",", ""))
                lines, got = self.unzip(env, images[image], out)
                self.assertEqual(lines, ["EXIT 0"])
                self.assertEqual(got, files)


if __name__ == "__main__":
    unittest.main()
