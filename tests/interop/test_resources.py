"""The images' resources, read back by readers of their own (icoutils'
wrestool and icotool, Debian's pefile): the stubs' icon and manifest, and
what mksfx --icon, --version-info and --admin make of them.  Images with
changed resources still pass their own checks, extract with sfxrun and under
wine64, verify once signed, and stay ZIP files to unzip, 7z and Python;
Wine's shell loads their icon and version information (tests/e2e/shellview).
The i686 stub's headers ask for nothing a Windows 95 or NT 4 loader lacks."""
import os
import shutil
import struct
import subprocess
import sys
import unittest
import zlib
import xml.etree.ElementTree as ET

try:
    import pefile
except ImportError:
    # Debian's python3-pefile belongs to the system's Python.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    raise

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import (MKSFX, ROOT, STUB32, STUB64, WineCase, check_zip_readers, mksfx, run,  # noqa: E402
                    sfxrun, tempdir, tree)
from test_signing import FILES, have_signing_tools, make_certificate, make_source, sign  # noqa: E402

SHELLVIEW = os.path.join(ROOT, "build", "win64", "tests", "e2e", "shellview.exe")
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
STUBS = (STUB32, STUB64)


def kind(stub):
    return os.path.basename(os.path.dirname(stub))


def bitmap(size, bits):
    """An icon image: header, palette, colour rows and mask, in a pattern."""
    row, mask_row = (size * bits + 31) // 32 * 4, (size + 31) // 32 * 4
    colours = 1 << bits if bits <= 8 else 0
    head = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, bits, 0, (row + mask_row) * size,
                       0, 0, colours, 0)
    return (head + bytes((i * 7) & 255 for i in range(colours * 4)) +
            bytes((i * 13 + size) & 255 for i in range(row * size)) + bytes(mask_row * size))


def png(size):
    raw = b"".join(b"\0" + bytes((x * 9 + y) & 255 for x in range(size * 4)) for y in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


# own.ico: sizes and depths the stub's icon does not have, a PNG picture
# among them.  (width, bit count, image)
OWN_IMAGES = [(48, 32, bitmap(48, 32)), (24, 8, bitmap(24, 8)), (256, 32, png(256))]


def write_ico(path, images):
    head = struct.pack("<HHH", 0, 1, len(images))
    at = 6 + 16 * len(images)
    for size, bits, data in images:
        head += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, bits, len(data), at)
        at += len(data)
    with open(path, "wb") as f:
        f.write(head + b"".join(d for _, _, d in images))
    return path


def resources(path):
    """{(type, name, language): data} of an image, read by pefile."""
    pe = pefile.PE(path)
    out = {}
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for n in t.directory.entries:
            for lang in n.directory.entries:
                d = lang.data.struct
                out[(t.id, n.id, lang.id)] = pe.get_data(d.OffsetToData, d.Size)
    return out


def of_type(res, rtype):
    return {name: data for (t, name, _), data in res.items() if t == rtype}


def group_entries(group):
    """(width, bit count, size, icon number) of each entry of an icon group."""
    count = struct.unpack_from("<H", group, 4)[0]
    return [(e[0], e[5], e[6], e[7]) for e in
            (struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i) for i in range(count))]


def manifest_level(path):
    r = run(["wrestool", "-x", "--raw", "-t", str(RT_MANIFEST), path])
    assert r.returncode == 0, r.stderr
    levels = [w.split('"')[1] for w in r.stdout.split() if w.startswith("level=")]
    return levels


class Stubs(unittest.TestCase):
    def test_each_stub_has_the_icon_and_an_as_invoker_manifest(self):
        for stub in STUBS:
            with self.subTest(stub=kind(stub)):
                listing = run(["wrestool", "-l", stub]).stdout
                self.assertIn("--type=14 --name=1", listing)
                self.assertEqual(manifest_level(stub), ["asInvoker"])
                manifest = of_type(resources(stub), RT_MANIFEST)[1].decode()
                self.assertIn("urn:schemas-microsoft-com:compatibility.v1", manifest)
                self.assertEqual(manifest.count("<supportedOS "), 4)
                # A manifest that does not parse keeps the program from
                # starting at all on every Windows that reads manifests.
                root = ET.fromstring(manifest.encode())
                aware = root.findall(".//{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware")
                self.assertEqual([e.text for e in aware], ["true"])
                # The icon as Windows 95 shows it: 32x32 and 16x16 in 16 colours.
                d = tempdir(self)
                ico = os.path.join(d, "stub.ico")
                r = run(["sh", "-c", 'wrestool -x -t 14 "$1" > "$2"', "-", stub, ico])
                self.assertEqual(r.returncode, 0, r.stderr)
                images = run(["icotool", "-l", ico]).stdout.splitlines()
                self.assertEqual(sorted(l.split("--index=")[1].split(" ", 1)[1] for l in images),
                                 ["--width=16 --height=16 --bit-depth=4 --palette-size=16",
                                  "--width=32 --height=32 --bit-depth=4 --palette-size=16"])

    def test_the_i686_stub_and_its_images_ask_for_no_newer_loader(self):
        d = tempdir(self)
        src = os.path.join(d, "src")
        make_source(src)
        ico = write_ico(os.path.join(d, "own.ico"), OWN_IMAGES)
        image = mksfx(os.path.join(d, "own.exe"), [src], "--icon", ico, "--version-info",
                      "FileVersion=1.2", "--admin")
        for path in (STUB32, image):
            with self.subTest(path=os.path.basename(path)):
                pe = pefile.PE(path)
                opt = pe.OPTIONAL_HEADER
                self.assertEqual(pe.FILE_HEADER.Machine, 0x14C)
                self.assertEqual((opt.MajorOperatingSystemVersion, opt.MinorOperatingSystemVersion), (4, 0))
                self.assertEqual((opt.MajorSubsystemVersion, opt.MinorSubsystemVersion), (4, 0))
                self.assertEqual(opt.Subsystem, 2)
                # Imports, resources and the import address table: directories
                # the first Windows 95 loader knows.  Nothing that came later
                # (load configuration, delayed imports, a managed header).
                used = [i for i, d in enumerate(opt.DATA_DIRECTORY) if d.VirtualAddress or d.Size]
                self.assertEqual(used, [1, 2, 12])
                rsrc = [s for s in pe.sections if s.VirtualAddress == opt.DATA_DIRECTORY[2].VirtualAddress]
                self.assertEqual(len(rsrc), 1)
                self.assertTrue(rsrc[0].Characteristics & 0x40)  # initialised data
                self.assertFalse(rsrc[0].Characteristics & 0x20000000)  # not code
                # Loads at its preferred base, as on Windows 95: no relocations.
                self.assertTrue(pe.FILE_HEADER.Characteristics & 1)
                end = max(s.VirtualAddress + (s.Misc_VirtualSize or s.SizeOfRawData) for s in pe.sections)
                self.assertEqual(opt.SizeOfImage, (end + 0xFFF) & ~0xFFF)


class ChangedResources(unittest.TestCase):
    def setUp(self):
        self.dir = tempdir(self)
        self.src = os.path.join(self.dir, "src")
        make_source(self.src)
        self.ico = write_ico(os.path.join(self.dir, "own.ico"), OWN_IMAGES)

    def make(self, stub, *options):
        name = os.path.join(self.dir, "%s-%d.exe" % (kind(stub), len(os.listdir(self.dir))))
        return mksfx(name, [self.src], *options, stub=stub)

    def check_works(self, image):
        out = os.path.join(self.dir, "out")
        shutil.rmtree(out, ignore_errors=True)
        status, boxes = sfxrun(image, out)
        self.assertEqual(status, 0, boxes)
        self.assertEqual(tree(out), {"data/": None, **FILES})
        check_zip_readers(self, image)
        self.assertTrue(pefile.PE(image).verify_checksum())

    def test_icon_version_and_admin_read_back(self):
        for stub in STUBS:
            with self.subTest(stub=kind(stub)):
                image = self.make(stub, "--icon", self.ico, "--version-info", "ProductName=X",
                                  "--version-info", "FileVersion=1.2.3.4", "--version-info",
                                  "legalcopyright=\u00a9 2026 Ostrel", "--admin")
                res = resources(image)
                groups = of_type(res, RT_GROUP_ICON)
                icons = of_type(res, RT_ICON)
                self.assertEqual(list(groups), [1])
                entries = group_entries(groups[1])
                self.assertEqual([(w, bits, size) for w, bits, size, _ in entries],
                                 [(s % 256, b, len(d)) for s, b, d in OWN_IMAGES])
                # Byte for byte, and nothing of the stub's own images is left.
                self.assertEqual([icons[n] for *_, n in entries], [d for *_, d in OWN_IMAGES])
                self.assertEqual(len(icons), len(OWN_IMAGES))

                pe = pefile.PE(image)
                strings = {k.decode(): v.decode() for fi in pe.FileInfo[0] if fi.Key == b"StringFileInfo"
                           for st in fi.StringTable for k, v in st.entries.items()}
                self.assertEqual(strings, {"ProductName": "X", "FileVersion": "1.2.3.4",
                                           "LegalCopyright": "\u00a9 2026 Ostrel"})
                fixed = pe.VS_FIXEDFILEINFO[0]
                self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (0x10002, 0x30004))
                self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (0, 0))
                self.assertEqual(manifest_level(image), ["requireAdministrator"])
                self.check_works(image)

    def test_each_option_alone_leaves_the_other_resources_alone(self):
        stub_res = resources(STUB32)
        cases = [
            (["--admin"], {RT_MANIFEST}),
            (["--version-info", "ProductVersion=7.1"], {RT_VERSION}),
            (["--icon", self.ico], {RT_ICON, RT_GROUP_ICON}),
        ]
        for options, changed in cases:
            with self.subTest(options=options):
                res = resources(self.make(STUB32, *options))
                for rtype in (RT_ICON, RT_GROUP_ICON, RT_MANIFEST):
                    if rtype not in changed:
                        self.assertEqual(of_type(res, rtype), of_type(stub_res, rtype))
        fixed = pefile.PE(self.make(STUB32, "--version-info", "ProductVersion=7.1",
                                    "--version-info", "FileVersion=1.0 beta")).VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS, fixed.ProductVersionMS, fixed.ProductVersionLS),
                         (0, 0x70001, 0))

    def test_without_resource_options_the_resources_are_the_stubs(self):
        for stub in STUBS:
            with self.subTest(stub=kind(stub)):
                image = self.make(stub)
                self.assertEqual(resources(image), resources(stub))
                sections = [(s.Name, s.VirtualAddress, s.SizeOfRawData) for s in pefile.PE(image).sections]
                self.assertEqual(sections[:-1], [(s.Name, s.VirtualAddress, s.SizeOfRawData)
                                                 for s in pefile.PE(stub).sections])

    def test_the_x86_64_relocations_move_with_the_resources(self):
        stub_pe = pefile.PE(STUB64)
        image_pe = pefile.PE(self.make(STUB64, "--icon", self.ico))

        def relocations(pe):
            return [(b.struct.VirtualAddress, [(e.rva, e.type) for e in b.entries])
                    for b in pe.DIRECTORY_ENTRY_BASERELOC]

        self.assertEqual(relocations(image_pe), relocations(stub_pe))
        names = [s.Name.rstrip(b"\0") for s in image_pe.sections]
        self.assertEqual(names[-3:], [b".rsrc", b".reloc", b"_ostrel_"])
        reloc = image_pe.sections[-2]
        self.assertEqual(reloc.VirtualAddress, image_pe.OPTIONAL_HEADER.DATA_DIRECTORY[5].VirtualAddress)
        self.assertGreater(reloc.VirtualAddress, stub_pe.sections[-1].VirtualAddress)

    def test_refusals_say_what_is_wrong(self):
        text = os.path.join(self.dir, "notes.ico")
        with open(text, "w") as f:
            f.write("this is not an icon\n")
        cursor = os.path.join(self.dir, "arrow.cur")
        with open(cursor, "wb") as f:
            f.write(struct.pack("<HHH", 0, 2, 1) + struct.pack("<BBBBHHII", 16, 16, 0, 0, 0, 0, 40, 22) +
                    bitmap(16, 1)[:40])
        cases = [
            (["--icon", text], "--icon %s is not an icon file" % text),
            (["--icon", cursor], "holds cursors"),
            (["--version-info", "Author=me"], "one of the keys"),
            (["--version-info", "FileVersion=1.2.3.4.5"], "one to four numbers"),
            (["--version-info", "ProductName=a", "--version-info", "productname=b"], "given twice"),
        ]
        for options, message in cases:
            with self.subTest(options=options):
                out = os.path.join(self.dir, "refused.exe")
                r = run([MKSFX, "--stub", STUB32, *options, "-o", out, self.src])
                self.assertEqual(r.returncode, 1)
                self.assertIn(message, r.stderr)
                self.assertFalse(os.path.exists(out))

    @unittest.skipUnless(have_signing_tools(), "osslsigncode or openssl is missing")
    def test_a_signed_image_with_resources_verifies_and_extracts(self):
        key, cert = make_certificate(self.dir)
        for stub in STUBS:
            with self.subTest(stub=kind(stub)):
                signed = sign(self.make(stub, "--icon", self.ico, "--version-info", "FileVersion=2.0",
                                        "--admin"), key, cert)
                r = run(["osslsigncode", "verify", "-in", signed, "-CAfile", cert])
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.check_works(signed)


class ResourcesUnderWine(WineCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(SHELLVIEW):
            raise unittest.SkipTest("tests/e2e/shellview is missing")
        super().setUpClass()
        make_source(cls.src)
        cls.ico = write_ico(os.path.join(cls.work, "own.ico"), OWN_IMAGES)

    def shell(self, path, *keys):
        r = subprocess.run(["wine", SHELLVIEW, "Z:" + path.replace("/", "\\"), *keys], env=self.env,
                           capture_output=True, text=True, errors="replace", timeout=120)
        return r.stdout.splitlines()

    def test_the_shell_loads_icon_and_version_and_the_image_unzips(self):
        for stub in STUBS:
            with self.subTest(stub=kind(stub)):
                self.assertEqual(self.shell(stub), ["ICONS 1", "LARGE 32x32", "SMALL 16x16"])
        image = mksfx(os.path.join(self.work, "own.exe"), [self.src], "--icon", self.ico,
                      "--version-info", "ProductName=X", "--version-info", "FileVersion=1.2.3.4",
                      "--admin", stub=STUB64)
        self.assertEqual(self.shell(image, "ProductName", "FileVersion"),
                         ["ICONS 1", "LARGE 32x32", "SMALL 16x16", "VERSION 1.2.3.4",
                          "STRING ProductName X", "STRING FileVersion 1.2.3.4"])
        out = os.path.join(self.work, "out")
        r = subprocess.run(["wine", self.DRIVER, "--", "Z:" + image.replace("/", "\\"), "-auto",
                            "Z:" + out.replace("/", "\\")], env=self.env, capture_output=True,
                           text=True, errors="replace", timeout=120)
        lines = [l for l in r.stdout.splitlines() if l.startswith(("BOX ", "EXIT", "TIMEOUT"))]
        self.assertEqual(lines[-1:], ["EXIT 0"], r.stdout)
        self.assertEqual(tree(out), {"data/": None, **FILES})


if __name__ == "__main__":
    unittest.main()
