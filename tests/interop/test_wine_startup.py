"""End to end under wine64: self-extractors made from the x86-64 stub are
started by our scripted user (tests/e2e/driver.exe), which reads each
message box, answers it and reports the exit code.  Every case must show the
same boxes, in the same order, with the same exit code as sfxrun gives for
the same image on the host."""
import os
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import SFXRUN, STUB64, WineCase, mksfx, run  # noqa: E402

DRIVER = WineCase.DRIVER
SIGNATURE = bytes([0x4B, 0x52, 0x56, 0x01, 0x73, 0x66, 0x78, 0x02])
CORRUPT = ("Ostrel Self-Extractor header corrupt.  Possible cause:  bad disk or file "
           "transfer error")
DAMAGED = ("Zip file is damaged, truncated, or has been changed since it was created.   "
           "If you downloaded this file, try downloading again.")
INCOMPLETE = "This is an incomplete self-extractor;\\nplease re-create the file and try again."
MB_TASKMODAL = 0x2000
MB_ICONMASK = 0xF0


def normalise(lines):
    """sfxrun's BOX lines as the driver sees a box: without MB_TASKMODAL,
    which a box does not show, and with any icon as MB_ICONMASK, since which
    icon a box shows cannot be read from another process."""
    out = []
    for line in lines:
        if line.startswith("BOX "):
            style, rest = line[4:].split(" ", 1)
            style = int(style, 16) & ~MB_TASKMODAL
            if style & MB_ICONMASK:
                style |= MB_ICONMASK
            line = "BOX %x %s" % (style, rest)
        out.append(line)
    return out


class WineStartup(WineCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        with open(os.path.join(cls.src, "a.txt"), "w") as f:
            f.write("alpha\n")

    def image(self, name, *options, patch=None):
        path = mksfx(os.path.join(self.work, name + ".exe"), [self.src], *options, stub=STUB64)
        if patch:
            with open(path, "rb") as f:
                data = bytearray(f.read())
            patch(data, data.index(SIGNATURE))
            with open(path, "wb") as f:
                f.write(data)
        return path

    def under_wine(self, image, words, answers):
        args = ["wine", DRIVER]
        for a in answers:
            args += ["--answer", a]
        args += ["--", "Z:" + image.replace("/", "\\")] + words
        r = subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=120)
        return [l for l in r.stdout.splitlines() if l.startswith(("BOX ", "EXIT", "TIMEOUT"))]

    def on_host(self, image, words, answers):
        args = [SFXRUN]
        for a in answers:
            args += ["--answer", a]
        args += [image]
        if words:
            args += ["--"] + words
        r = run(args)
        return [l for l in r.stdout.splitlines() if l.startswith("BOX ")] + ["EXIT %d" % r.returncode]

    def check(self, image, words, answers, expected):
        wine = self.under_wine(image, words, answers)
        host = normalise(self.on_host(image, words, answers))
        self.assertEqual(wine, host, "wine and sfxrun differ")
        self.assertEqual(wine, expected)

    def test_refused_images(self):
        def flip(offset):
            return lambda data, block: data.__setitem__(offset, data[offset] ^ 1)

        def end_record(data, block):
            end = struct.unpack_from("<I", data, block + 0x14)[0]
            data[end + 3] ^= 1

        def entry_point(data, block):
            struct.pack_into("<I", data, block + 0x36, 0x1234)

        def incomplete(data, block):
            struct.pack_into("<H", data, block + 0x2A, 0)

        # The image checks come before "-info"; the incomplete marker after it.
        cases = [
            ("corrupt", ["--crc-whole-file"], flip(0x50), ["-info"],
             ["BOX f0 Ostrel Self-Extractor | " + CORRUPT, "EXIT 2"]),
            ("endrecord", [], end_record, ["-info"],
             ["BOX f0 Ostrel Self-Extractor | " + DAMAGED, "EXIT 2"]),
            ("entrypoint", ["--no-crc"], entry_point, ["-info"],
             ["BOX f0 Ostrel Self-Extractor | " + DAMAGED, "EXIT 2"]),
            ("incomplete", ["--no-crc"], incomplete, [],
             ["BOX f0 Ostrel Self-Extractor | " + INCOMPLETE, "EXIT 2"]),
        ]
        for name, options, patch, words, expected in cases:
            with self.subTest(name):
                self.check(self.image(name, *options, patch=patch), words, [], expected)

    def test_info(self):
        image = self.image("info", "--info", "Packed by the demo.", "--message", "Never shown")
        self.check(image, ["-info"], [], ["BOX 0 Ostrel Self-Extractor | Packed by the demo.",
                                          "EXIT 0"])

    def test_startup_message_styles(self):
        def ok_cancel_bit(data, block):
            flags = struct.unpack_from("<I", data, block + 0x1C)[0]
            struct.pack_into("<I", data, block + 0x1C, flags | 0x100000)

        # mksfx refuses --ok-cancel without --question; an image that has the
        # bit alone (patched, so without the stub check) shows a plain box.
        cases = [
            ("ok", [], None, "ok", "BOX 0", "EXIT 0"),
            ("okcancel-alone", ["--no-crc"], ok_cancel_bit, "ok", "BOX 0", "EXIT 0"),
            ("yesno-no", ["--question"], None, "no", "BOX 4", "EXIT 0"),
            ("yesno-yes", ["--question"], None, "yes", "BOX 4", "EXIT 0"),
            ("okcancel", ["--question", "--ok-cancel"], None, "cancel", "BOX 1", "EXIT 0"),
        ]
        for name, options, patch, answer, box, exit_line in cases:
            with self.subTest(name):
                image = self.image(name, "--message", "Ready to unpack?", "--caption",
                                   "Demo Setup", *options, patch=patch)
                self.check(image, [], [answer],
                           [box + " Demo Setup | Ready to unpack?", exit_line])


if __name__ == "__main__":
    unittest.main()
