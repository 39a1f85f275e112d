"""Shared helpers of the interoperability tests: where the built tools are,
and running them."""
import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("OSTREL_BUILD", os.path.join(ROOT, "build", "host"))
MKSFX = os.path.join(BUILD, "mksfx")
SFXRUN = os.path.join(BUILD, "sfxrun")
STUB32 = os.environ.get("OSTREL_STUB", os.path.join(ROOT, "build", "win32", "sfxstub.exe"))
STUB64 = os.path.join(ROOT, "build", "win64", "sfxstub.exe")
CORPUS = os.path.join(os.path.dirname(ROOT), "shared", "testdata", "zip-corpus")


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, errors="replace", **kw)


def mksfx(out, inputs, *options, stub=STUB32):
    r = run([MKSFX, "--stub", stub, *options, "-o", out, *inputs])
    if r.returncode != 0:
        raise AssertionError("mksfx failed: " + r.stderr)
    return out


def setup_image(work, name, program, *options):
    """An x86-64 image of a package: program as setup.exe and a readme, with
    setup.exe as its --run command."""
    src = os.path.join(work, "src-" + name)
    os.makedirs(src)
    shutil.copy(program, os.path.join(src, "setup.exe"))
    with open(os.path.join(src, "readme.txt"), "w") as f:
        f.write("readme\n")
    return mksfx(os.path.join(work, name + ".exe"), [src], "--run", "setup.exe", *options,
                 stub=STUB64)


def sfxrun(image, folder, *options):
    """Runs one extraction; returns (exit status, list of BOX lines)."""
    r = run([SFXRUN, "--folder", folder, "--unzip", *options, image])
    boxes = [line for line in r.stdout.splitlines() if line.startswith("BOX ")]
    return r.returncode, boxes


def check_zip_readers(test, image):
    """unzip, 7z and Python's zipfile test the image as a ZIP file, without
    a warning."""
    r = run(["unzip", "-t", image])
    test.assertEqual(r.returncode, 0, r.stdout + r.stderr)
    test.assertNotIn("warning", (r.stdout + r.stderr).lower())
    r = run(["7z", "t", image])
    test.assertEqual(r.returncode, 0, r.stdout + r.stderr)
    test.assertIn("Everything is Ok", r.stdout)
    test.assertNotIn("warning", r.stdout.lower())
    with zipfile.ZipFile(image) as z:
        test.assertIsNone(z.testzip())
        return z.namelist()


def refused_password(image, candidates=("open", "close", "wrong", "nope", "guess", "other")):
    """A password that every encrypted entry's check byte refuses. A wrong
    password passes that one-byte check once in 256 tries, and mksfx draws
    a fresh header each build, so a fixed wrong word would fail a test run
    now and then; zipfile applies the same check and picks one that fails."""
    with zipfile.ZipFile(image) as z:
        entries = [i for i in z.infolist() if i.flag_bits & 1]
        for word in candidates:
            refused = 0
            for info in entries:
                try:
                    z.open(info, pwd=word.encode()).close()
                except RuntimeError:
                    refused += 1
            if refused == len(entries):
                return word
    raise AssertionError("every candidate passes some entry's check byte")


def tree(folder):
    """Every file and folder below folder: relative name -> bytes (None for a folder)."""
    out = {}
    for base, dirs, files in os.walk(folder):
        for d in dirs:
            out[os.path.relpath(os.path.join(base, d), folder) + "/"] = None
        for f in files:
            p = os.path.join(base, f)
            if os.path.islink(p):
                # A link is a file holding its target to a reader without links.
                out[os.path.relpath(p, folder)] = os.readlink(p).encode()
                continue
            with open(p, "rb") as fh:
                out[os.path.relpath(p, folder)] = fh.read()
    return out


def require_host_tools():
    """For a test class's setUpClass: skips it unless the host build's mksfx
    and sfxrun and the i686 stub are there."""
    if not all(os.path.exists(p) for p in (MKSFX, SFXRUN, STUB32)):
        raise unittest.SkipTest("mksfx, sfxrun or the stub is missing")


def tempdir(test):
    d = tempfile.TemporaryDirectory(prefix="ostrel-interop-")
    test.addCleanup(d.cleanup)
    return d.name


def start_wine(extra_env=None):
    """A fresh, display-less wine64 prefix: (environment, prefix folder).
    extra_env (a locale, for instance) applies to the prefix from its start."""
    prefix = tempfile.mkdtemp(prefix="ostrel-wine-")
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
               **(extra_env or {}))
    subprocess.run(["wineboot", "-i"], env=env, capture_output=True)
    subprocess.run([os.path.join(ROOT, "scripts", "wine-fonts")], env=env, check=True)
    subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\Drivers", "/v", "Graphics",
                    "/d", "null", "/f"], env=env, capture_output=True)
    # The desktop that wineboot started has no driver; the next start gets one.
    subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
    return env, prefix


def stop_wine(env, prefix):
    subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
    shutil.rmtree(prefix, ignore_errors=True)


class WineCase(unittest.TestCase):
    """Tests that run the x86-64 stub under wine64 with our scripted user
    (tests/e2e/driver.exe), in one prefix for the class, and a work folder."""
    DRIVER = os.path.join(ROOT, "build", "win64", "tests", "e2e", "driver.exe")

    @classmethod
    def setUpClass(cls):
        if not (shutil.which("wine") and os.path.exists(cls.DRIVER) and os.path.exists(STUB64)):
            raise unittest.SkipTest("wine64, the driver or the x86-64 stub is missing")
        cls.env, cls.prefix = start_wine()
        cls.work = tempfile.mkdtemp(prefix="ostrel-e2e-")
        cls.src = os.path.join(cls.work, "src")
        os.makedirs(cls.src)

    @classmethod
    def tearDownClass(cls):
        stop_wine(cls.env, cls.prefix)
        shutil.rmtree(cls.work, ignore_errors=True)


class HeadlessWineCase(WineCase):
    """A WineCase with no display at all, where a window would wait for
    ever, and our recorder (tests/e2e/recorder.exe) to stand in for the
    program an image starts."""
    RECORDER = os.path.join(ROOT, "build", "win64", "tests", "e2e", "recorder.exe")

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(cls.RECORDER):
            raise unittest.SkipTest("the recorder is missing")
        super().setUpClass()
        cls.env.pop("DISPLAY", None)
        cls.env.pop("WAYLAND_DISPLAY", None)
