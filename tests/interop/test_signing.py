"""Signed self-extractors: an image signed with osslsigncode and a throwaway
certificate keeps a valid signature, still passes its own stub check (which
by default starts past the PE headers that signing rewrites), extracts with
sfxrun and under wine64, and is still a ZIP file to other readers, although
the signature now follows the payload section."""
import os
import shutil
import subprocess
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import (STUB32, STUB64, WineCase, check_zip_readers, mksfx, run, sfxrun,  # noqa: E402
                    tempdir, tree)

CORRUPT = "Ostrel Self-Extractor header corrupt."
FILES = {"readme.txt": b"signed and sealed\n", "data/blocks.bin": bytes(range(256)) * 300}


def have_signing_tools():
    return shutil.which("osslsigncode") and shutil.which("openssl")


def make_source(folder):
    for name, data in FILES.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def make_certificate(folder):
    """A self-signed code-signing key and certificate, made for this run only."""
    key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    r = run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
             "-out", cert, "-days", "2", "-subj", "/CN=Ostrel throwaway signer"])
    assert r.returncode == 0, r.stderr
    return key, cert


def sign(image, key, cert):
    signed = image[:-4] + "-signed.exe"
    r = run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-h", "sha256",
             "-in", image, "-out", signed])
    assert r.returncode == 0, r.stdout + r.stderr
    return signed


def make_signed(folder, key, cert, *options, stub=STUB32):
    src = os.path.join(folder, "src")
    make_source(src)
    name = os.path.join(folder, "s%d.exe" % len(os.listdir(folder)))
    return sign(mksfx(name, [src], *options, stub=stub), key, cert)


@unittest.skipUnless(have_signing_tools(), "osslsigncode or openssl is missing")
class Signed(unittest.TestCase):
    def setUp(self):
        self.dir = tempdir(self)
        self.key, self.cert = make_certificate(self.dir)

    def test_signed_images_verify_extract_and_stay_zip_files(self):
        for stub in (STUB32, STUB64):
            kind = os.path.basename(os.path.dirname(stub))
            with self.subTest(stub=kind):
                plain = mksfx(os.path.join(self.dir, kind + ".exe"), [], "--zip",
                              self.python_zip(), stub=stub)
                signed = sign(plain, self.key, self.cert)
                self.assertGreater(os.path.getsize(signed), os.path.getsize(plain))
                r = run(["osslsigncode", "verify", "-in", signed, "-CAfile", self.cert])
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                digests = [l.split(":", 1)[1].strip() for l in r.stdout.splitlines()
                           if l.startswith(("Current message digest", "Calculated message digest"))]
                self.assertEqual(len(digests), 2, r.stdout)
                self.assertEqual(digests[0], digests[1])

                out = os.path.join(self.dir, "out")
                shutil.rmtree(out, ignore_errors=True)
                status, boxes = sfxrun(signed, out)
                self.assertEqual(status, 0, boxes)
                self.assertEqual(tree(out), {"data/": None, **FILES})

                self.assertEqual(sorted(check_zip_readers(self, signed)), ["data/", *sorted(FILES)])

    def test_whole_file_check_refuses_a_signed_image(self):
        # The old check covers the headers that signing rewrites.
        signed = make_signed(self.dir, self.key, self.cert, "--crc-whole-file")
        status, boxes = sfxrun(signed, os.path.join(self.dir, "out"))
        self.assertEqual(status, 2)
        self.assertTrue(boxes and CORRUPT in boxes[0], boxes)

    def python_zip(self):
        path = os.path.join(self.dir, "in.zip")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("data/", b"")
            for name, data in FILES.items():
                z.writestr(name, data)
        return path


@unittest.skipUnless(have_signing_tools(), "osslsigncode or openssl is missing")
class SignedUnderWine(WineCase):
    def test_signed_x86_64_image_unzips(self):
        key, cert = make_certificate(self.work)
        signed = make_signed(self.work, key, cert, stub=STUB64)
        out = os.path.join(self.work, "out")
        args = ["wine", self.DRIVER, "--", "Z:" + signed.replace("/", "\\"),
                "-auto", "Z:" + out.replace("/", "\\")]
        r = subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=120)
        lines = [l for l in r.stdout.splitlines() if l.startswith(("BOX ", "EXIT", "TIMEOUT"))]
        self.assertEqual(lines[-1:], ["EXIT 0"], r.stdout)
        self.assertEqual(tree(out), {"data/": None, **FILES})


if __name__ == "__main__":
    unittest.main()
