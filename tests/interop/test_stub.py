"""The built stubs: PE layout, imports, the parameter block's signature and
no ZIP record signature in them; their self-extractors open in other ZIP
tools and check their own image."""
import os
import re
import struct
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import SFXRUN, STUB32, STUB64, mksfx, run, tempdir  # noqa: E402

SIGNATURE = bytes([0x4B, 0x52, 0x56, 0x01, 0x73, 0x66, 0x78, 0x02])
ZIP_SIGNATURES = [b"PK\x03\x04", b"PK\x01\x02", b"PK\x05\x06", b"PK\x07\x08", b"PK00"]
# What the stub may import: the system's own DLLs, and of them only functions
# that the first release of Windows 95 and NT 4 both have (a later function
# is looked up at run time, never imported).  A name joins this list only
# after that has been checked; the C run-time's DLL is not there at all.
WIN95_NT4_IMPORTS = {
    "kernel32.dll": """
        CloseHandle CreateDirectoryA CreateFileA DeleteFileA DosDateTimeToFileTime
        ExitProcess FindClose FindFirstFileA FindNextFileA FlushFileBuffers FreeLibrary GetACP
        GetCommandLineA GetCurrentDirectoryA GetCurrentProcessId GetDriveTypeA GetEnvironmentVariableA GetExitCodeProcess
        GetFileAttributesA GetFileSize GetFullPathNameA GetLastError GetModuleFileNameA
        GetModuleHandleA GetProcAddress GetSystemDirectoryA GetSystemTimeAsFileTime GetTempPathA
        GetTickCount GetVersion
        GetVolumeInformationA GetWindowsDirectoryA GlobalAlloc GlobalFree GlobalLock
        GlobalUnlock IsDBCSLeadByte LoadLibraryA LocalFileTimeToFileTime MulDiv
        MultiByteToWideChar QueryPerformanceCounter ReadFile
        RemoveDirectoryA SetCurrentDirectoryA SetEndOfFile SetErrorMode SetFilePointer
        SetFileTime Sleep WaitForSingleObject WideCharToMultiByte WinExec WriteFile lstrlenA""",
    "user32.dll": """
        BeginPaint CharNextA CharPrevA CheckDlgButton DefWindowProcA DestroyWindow
        DialogBoxIndirectParamA DispatchMessageA EnableWindow EndDialog EndPaint FillRect
        GetClientRect GetDC GetDlgItem GetDlgItemTextA GetFocus GetKeyState
        GetLastActivePopup GetParent GetQueueStatus GetSysColor GetSystemMetrics GetWindowLongA
        GetWindowRect GetWindowTextA GetWindowWord InvalidateRect IsDlgButtonChecked
        IsWindow KillTimer LoadCursorA MessageBeep MessageBoxA OemToCharBuffA PeekMessageA
        PostMessageA RegisterClassA ReleaseDC SendDlgItemMessageA SendMessageA
        SetActiveWindow SetCursor SetDlgItemTextA SetFocus SetForegroundWindow SetTimer
        SetWindowLongA SetWindowPos SetWindowTextA SetWindowWord ShowWindow
        TranslateMessage UpdateWindow""",
    "gdi32.dll": """
        CreateDCA CreateFontA CreateSolidBrush DeleteDC DeleteObject ExtTextOutA
        GetDeviceCaps GetStockObject GetTextExtentPoint32A SelectObject SetBkColor
        SetTextAlign SetTextColor""",
    "advapi32.dll": "RegCloseKey RegOpenKeyA RegQueryValueA",
    "shell32.dll": "FindExecutableA ShellExecuteA ShellExecuteExA",
}
WIN95_NT4_IMPORTS = {dll: set(names.split()) for dll, names in WIN95_NT4_IMPORTS.items()}
STUBS = {"i686": (STUB32, 0x14C, 0x10B), "x86-64": (STUB64, 0x8664, 0x20B)}
# The product's size goal: the i686 stub, as built (its resources included),
# at most this many bytes.
STUB32_MAX_BYTES = 49152
BIND_AT_RUN_TIME = ("Windows 95 lacks these (or they are not known to be there): bind each at run "
                    "time (LoadSystemLibrary and GetProc, as the console is bound) instead of "
                    "importing it; a name joins the list of the tests only once it is known to be "
                    "on Windows 95 and NT 4")


def objdump_imports(path):
    """{dll: set of names} of the image's import table as objdump reads it
    (an import by ordinal as "#N"), and whether it has a delay-load table."""
    out = run(["objdump", "-p", path]).stdout
    table, dll = {}, None
    for line in out.splitlines():
        m = re.match(r"\tDLL Name: (\S+)$", line)
        if m:
            dll = m.group(1).lower()
            table.setdefault(dll, set())
            continue
        m = re.match(r"\t[0-9a-f]+\t\s*(\d+)(?:\s+(\S+))?", line) if dll else None
        if m:
            table[dll].add(m.group(2) or "#" + m.group(1))
        elif not line.strip():
            dll = None
    delay = re.search(r"Entry d ([0-9a-f]+) ([0-9a-f]+) Delay Import Directory", out)
    return table, bool(delay) and int(delay.group(2), 16) != 0


def pe_info(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0"
    machine, nsections = struct.unpack_from("<HH", data, pe + 4)
    optsize = struct.unpack_from("<H", data, pe + 20)[0]
    opt = pe + 24
    magic = struct.unpack_from("<H", data, opt)[0]
    subsystem = struct.unpack_from("<H", data, opt + 68)[0]
    dirs = opt + (96 if magic == 0x10B else 112)
    import_rva = struct.unpack_from("<I", data, dirs + 8)[0]
    sections = []
    for i in range(nsections):
        s = pe + 24 + optsize + 40 * i
        name = data[s:s + 8].rstrip(b"\0")
        vsize, va, rawsize, raw = struct.unpack_from("<IIII", data, s + 8)
        sections.append((name, va, max(vsize, rawsize), raw))

    def at(rva):
        for _, va, size, raw in sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError(rva)

    dlls, functions, imports = [], [], []
    d = at(import_rva)
    thunk_size, ordinal_bit = (4, 1 << 31) if magic == 0x10B else (8, 1 << 63)
    while True:
        lookup_rva, name_rva = struct.unpack_from("<I", data, d)[0], struct.unpack_from("<I", data, d + 12)[0]
        if name_rva == 0:
            break
        n = at(name_rva)
        dlls.append(data[n:data.index(b"\0", n)].decode().lower())
        t = at(lookup_rva or struct.unpack_from("<I", data, d + 16)[0])
        while True:
            entry = struct.unpack_from("<Q" if thunk_size == 8 else "<I", data, t)[0]
            if entry == 0:
                break
            if not entry & ordinal_bit:
                h = at(entry & 0x7FFFFFFF) + 2
                functions.append(data[h:data.index(b"\0", h)].decode())
                imports.append((dlls[-1], functions[-1]))
            else:
                imports.append((dlls[-1], "#%d" % (entry & 0xFFFF)))
            t += thunk_size
        d += 20
    return dict(machine=machine, magic=magic, subsystem=subsystem, dlls=dlls,
                functions=functions, imports=imports, sections=sections)


class Stubs(unittest.TestCase):
    def test_layout_imports_and_signatures(self):
        for arch, (path, machine, magic) in STUBS.items():
            with self.subTest(arch):
                with open(path, "rb") as f:
                    data = f.read()
                info = pe_info(data)
                self.assertEqual(info["machine"], machine)
                self.assertEqual(info["magic"], magic)
                self.assertEqual(info["subsystem"], 2, "GUI subsystem")
                # Every import by name, from a DLL and of a function that
                # Windows 95 and NT 4 have; none by ordinal.
                foreign = ["%s!%s" % (dll, name) for dll, name in info["imports"]
                           if name not in WIN95_NT4_IMPORTS.get(dll, ())]
                self.assertEqual(foreign, [], BIND_AT_RUN_TIME)
                # No C run-time start-up: none of its entry points is imported.
                startup = {"__getmainargs", "__wgetmainargs", "__set_app_type", "_initterm",
                           "__p__acmdln", "_cexit", "exit", "__C_specific_handler"}
                self.assertFalse(startup & set(info["functions"]), info["functions"])
                self.assertEqual(data.count(SIGNATURE), 1)
                for sig in ZIP_SIGNATURES:
                    self.assertEqual(data.count(sig), 0, sig)
                print("%s stub: %d bytes, imports %s" % (arch, len(data), ", ".join(info["dlls"])))
                print("  functions: %s" % ", ".join(sorted(info["functions"])))

    def test_self_extractors_from_both_stubs_open_in_peers(self):
        d = tempdir(self)
        src = os.path.join(d, "src")
        os.makedirs(os.path.join(src, "sub"))
        for name, data in {"a.txt": b"alpha\n", "sub/b.bin": bytes(range(256)) * 50}.items():
            with open(os.path.join(src, name), "wb") as f:
                f.write(data)
        for arch, (stub, _, _) in STUBS.items():
            with self.subTest(arch):
                image = mksfx(os.path.join(d, arch + ".exe"), [src], stub=stub)
                r = run(["unzip", "-t", image])
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertNotIn("warning", (r.stdout + r.stderr).lower())
                r = run(["7z", "t", image])
                self.assertEqual(r.returncode, 0, r.stdout)
                self.assertNotIn("WARNING", r.stdout.upper().replace("WARNINGS: 0", ""))
                with zipfile.ZipFile(image) as z:
                    self.assertIsNone(z.testzip())
                with open(image, "rb") as f:
                    self.assertEqual(pe_info(f.read())["sections"][-1][0], b"_ostrel_")


    def test_i686_stub_imports_only_what_windows_95_has(self):
        """The table of what the i686 stub imports, per DLL, read by objdump,
        against the list above: a new import fails here, before it fails to
        load on Windows 95."""
        table, delay_loads = objdump_imports(STUB32)
        self.assertTrue(table, "objdump found no imports")
        for dll, names in sorted(table.items()):
            print("i686 stub imports from %s: %s" % (dll, " ".join(sorted(names))))
        missing = {dll: sorted(names - WIN95_NT4_IMPORTS.get(dll, set()))
                   for dll, names in table.items()}
        missing = {dll: names for dll, names in missing.items() if names}
        self.assertEqual(missing, {}, BIND_AT_RUN_TIME)
        self.assertFalse(delay_loads, "a delay-loaded import: " + BIND_AT_RUN_TIME)
        # Our own reader of the table sees the same names.
        with open(STUB32, "rb") as f:
            own = pe_info(f.read())["imports"]
        self.assertEqual(sorted(own), sorted((d, n) for d, names in table.items() for n in names))

    def test_i686_stub_within_its_size_goal(self):
        size = os.path.getsize(STUB32)
        self.assertLessEqual(size, STUB32_MAX_BYTES,
                             "i686 stub is %d bytes, %d over its goal" % (size, size - STUB32_MAX_BYTES))


class StubCrc(unittest.TestCase):
    """A changed byte inside the checked region gives the header-corrupt box;
    one outside does not."""

    CORRUPT = "BOX 10 Ostrel Self-Extractor | Ostrel Self-Extractor header corrupt."

    def start(self, image):
        """Starts the image and closes its dialog; the exit status and the boxes."""
        r = run([SFXRUN, image])
        return r.returncode, "".join(l + "\n" for l in r.stdout.splitlines() if l.startswith("BOX "))

    def flipped(self, image, offset, name):
        with open(image, "rb") as f:
            data = bytearray(f.read())
        data[offset] ^= 1
        out = image + "." + name
        with open(out, "wb") as f:
            f.write(data)
        return out

    def test_region_with_and_without_crc_after_headers(self):
        d = tempdir(self)
        src = os.path.join(d, "a.txt")
        with open(src, "wb") as f:
            f.write(b"payload\n")
        for after in (False, True):
            with self.subTest(crc_after_headers=after):
                opts = [] if after else ["--crc-whole-file"]
                image = mksfx(os.path.join(d, "s%d.exe" % after), [src], *opts)
                with open(image, "rb") as f:
                    data = f.read()
                info = pe_info(data)
                pe = struct.unpack_from("<I", data, 0x3C)[0]
                code_byte = info["sections"][0][3] + 16
                strings_byte = info["sections"][-1][3] + 2
                status, out = self.start(image)
                self.assertEqual((status, out), (0, ""))
                cases = {"dos stub": (0x50, not after), "section table": (pe + 248 + 1, True),
                         "code": (code_byte, True), "header strings": (strings_byte, True)}
                for name, (offset, caught) in cases.items():
                    status, out = self.start(self.flipped(image, offset, name))
                    if caught:
                        self.assertTrue(out.startswith(self.CORRUPT), name + ": " + out)
                        self.assertEqual(status, 2)
                    else:
                        self.assertEqual((status, out), (0, ""), name)


if __name__ == "__main__":
    unittest.main()
