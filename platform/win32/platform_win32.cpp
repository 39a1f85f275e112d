// The Win32 backend: each entry of the platform table is the Windows call
// it stands for, with the conventions of platform.h applied at the edge.
#include <windows.h>
#include <shellapi.h>

#include "platform/platform.h"
#include "platform/text.h"

// Shared with the process entry, which looks up a call of its own there.
extern const char Kernel32Name[] = "kernel32.dll";

namespace {

bool Win32TextIsUtf8();

// The calls that take or give texts, bound by name once for the form of the
// run's texts: on the NT family the wide ones, which take any name and,
// through "\\?\", paths of 32,767 characters; on the 95 family, which
// exports the wide calls as stubs that fail, the ANSI ones.  Their texts
// are `const void *`: UTF-16 or the page's bytes, as bound.  One list for
// each library (loaded from the system folder, so also where no import
// brought it in), ended by an empty name; a name ending in "W" is the ANSI
// call with an "A" on the 95 family.
struct TextCalls {
  // kernel32
  HANDLE(WINAPI *createFile)(const void *, DWORD, DWORD, void *, DWORD, DWORD, HANDLE);
  DWORD(WINAPI *getAttributes)(const void *);
  HANDLE(WINAPI *findFirst)(const void *pattern, void *found);
  BOOL(WINAPI *findNext)(HANDLE find, void *found);
  BOOL(WINAPI *setAttributes)(const void *path, DWORD attributes);
  BOOL(WINAPI *deleteFile)(const void *path);
  BOOL(WINAPI *removeFolder)(const void *path);
  BOOL(WINAPI *createFolder)(const void *path, void *security);
  BOOL(WINAPI *setCurrentFolder)(const void *path);
  DWORD(WINAPI *getCurrentFolder)(DWORD size, void *buffer);
  UINT(WINAPI *driveType)(const void *root);
  BOOL(WINAPI *volumeInformation)(const void *root, void *label, DWORD size, DWORD *, DWORD *,
                                  DWORD *, void *, DWORD);
  DWORD(WINAPI *getEnv)(const void *name, void *buffer, DWORD size);
  UINT(WINAPI *windowsFolder)(void *buffer, UINT size);
  DWORD(WINAPI *modulePath)(HMODULE module, void *buffer, DWORD size);
  void *(WINAPI *commandLine)(void);
  DWORD(WINAPI *fullPath)(const void *path, DWORD size, void *buffer, void **name);
  BOOL(WINAPI *createProcess)(const void *, void *line, void *, void *, BOOL, DWORD, void *,
                              const void *, void *startup, PROCESS_INFORMATION *);
  // user32
  int(WINAPI *messageBox)(HWND owner, const void *text, const void *caption, UINT style);
  BOOL(WINAPI *setDlgItemText)(HWND dialog, int id, const void *text);
  BOOL(WINAPI *setWindowText)(HWND window, const void *text);
  UINT(WINAPI *getDlgItemText)(HWND dialog, int id, void *buffer, int size);
  // A dialog of the wide calls gets what is typed into it whole, where an
  // ANSI one would get a character of no page as "?".
  INT_PTR(WINAPI *runDialog)(HINSTANCE, const void *dialogTemplate, HWND, DLGPROC, LPARAM);
  BOOL(WINAPI *peekMessage)(MSG *msg, HWND window, UINT first, UINT last, UINT remove);
  LRESULT(WINAPI *dispatchMessage)(const MSG *msg);
  // gdi32
  BOOL(WINAPI *textExtent)(HDC dc, const void *text, int length, SIZE *size);
  BOOL(WINAPI *textOut)(HDC dc, int x, int y, UINT options, const RECT *rect, const void *text,
                        UINT length, const INT *dx);
  // shell32
  BOOL(WINAPI *shellExecute)(void *info);
  HINSTANCE(WINAPI *findExecutable)(const void *file, const void *folder, void *result);
  void *(WINAPI *browseForFolder)(void *info);
  BOOL(WINAPI *pathFromList)(const void *list, void *path);
  // advapi32
  LONG(WINAPI *queryValue)(HKEY key, const void *subKey, void *buffer, LONG *bytes);
} Calls;

const char CallNames[] =
    "kernel32.dll\0CreateFileW\0GetFileAttributesW\0FindFirstFileW\0FindNextFileW\0"
    "SetFileAttributesW\0DeleteFileW\0RemoveDirectoryW\0CreateDirectoryW\0"
    "SetCurrentDirectoryW\0GetCurrentDirectoryW\0GetDriveTypeW\0GetVolumeInformationW\0"
    "GetEnvironmentVariableW\0GetWindowsDirectoryW\0GetModuleFileNameW\0GetCommandLineW\0"
    "GetFullPathNameW\0CreateProcessW\0\0"
    "user32.dll\0MessageBoxW\0SetDlgItemTextW\0SetWindowTextW\0GetDlgItemTextW\0"
    "DialogBoxIndirectParamW\0PeekMessageW\0DispatchMessageW\0\0"
    "gdi32.dll\0GetTextExtentPoint32W\0ExtTextOutW\0\0"
    "shell32.dll\0ShellExecuteExW\0FindExecutableW\0SHBrowseForFolderW\0SHGetPathFromIDListW\0\0"
    "advapi32.dll\0RegQueryValueW\0\0";

HMODULE Win32LoadSystemLibrary(const char *name);

// Takes the next NUL-ended name of `names` into `name`, with an "A" for its
// final "W" when the ANSI calls are wanted; false at the empty name that
// ends a list.
bool NextCallName(const char **names, char *name, bool ansi) {
  uint32_t n = 0;
  while ((name[n] = *(*names)++) != 0) n++;
  if (n && ansi && name[n - 1] == 'W') name[n - 1] = 'A';
  return n != 0;
}

// Binds `names` of `module` into consecutive slots; false when any is missing.
bool BindCalls(HMODULE module, const char **names, void ***slot, bool ansi) {
  char name[32];
  bool all = module != nullptr;
  while (NextCallName(names, name, ansi))
    all = (*(*slot)++ = module ? (void *)GetProcAddress(module, name) : nullptr) && all;
  return all;
}

// Looks up calls of kernel32 that not every system has: see BindCalls.
bool BindKernelCalls(const char *names, void **slot) {
  return BindCalls(GetModuleHandleA(Kernel32Name), &names, &slot, !Win32TextIsUtf8());
}

// The text calls of the run's form, bound at the first need and again
// only if the form changes (a test may make the table report the 95
// family).  Each entry binds before it reads a call: where the call and
// the conversion of its texts are one expression, either may come first.
void BindTextCalls() {
  static int boundWide = -1;
  bool wide = Win32TextIsUtf8();
  if (boundWide == (int)wide) return;
  boundWide = wide;
  const char *names = CallNames;
  void **slot = (void **)&Calls;
  char library[16];
  while (NextCallName(&names, library, false))
    BindCalls(Win32LoadSystemLibrary(library), &names, &slot, !wide);
}

// The longest path of the wide calls, with its NUL, in UTF-16 units.
const uint32_t kUnits = 32768;
typedef wchar_t WideText[kUnits];

// The engine's texts converted for one call (three at most, by slot), and
// a text the call gives back.
WideText WideIn[3], WideOut;

// A text for the bound calls: UTF-16 in slot `slot` on the NT family, the
// text itself on the 95 family.  A text to show that is no UTF-8 (a stored
// name refused before its conversion) is shown as the page's bytes, as the
// ANSI calls showed it; a path that is none is none, and its call fails.
const void *In(const char *text, int slot, bool path = false) {
  BindTextCalls();
  if (!text || !Win32TextIsUtf8()) return text;
  wchar_t *out = WideIn[slot];
  uint32_t n = TextLength(text);
  if (n && !Utf8ToUtf16(text, n, (uint16_t *)out, kUnits)) {
    if (path) return nullptr;
    if (!MultiByteToWideChar(CP_ACP, 0, text, -1, out, kUnits)) out[0] = 0;
  }
  return out;
}

// Where a call writes a text: the wide buffer, or the caller's.
void *OutBuffer(char *buffer) { return Win32TextIsUtf8() ? (void *)WideOut : buffer; }
uint32_t OutSize(uint32_t size) { return Win32TextIsUtf8() ? kUnits : size; }

// The text a call wrote (`n` units, as it reports them) as the engine's, by
// the conventions of platform.h.  An empty one is written too: an emptied
// field must not leave the text it held before.
uint32_t Out(uint32_t n, char *buffer, uint32_t size) {
  if (!Win32TextIsUtf8()) return n;
  if (n >= kUnits) return size;
  WideOut[n] = 0;
  return Utf16ToUtf8((const uint16_t *)WideOut, buffer, size);
}

// The NUL-ended text a call wrote into WideOut, as the engine's; false when
// it does not fit.
bool OutText(char *buffer, uint32_t size) {
  return Utf16ToUtf8((const uint16_t *)WideOut, buffer, size) < size;
}

// A path the shell writes, MAX_PATH characters at most, in UTF-8.
const uint32_t kShellPathBytes = 3 * MAX_PATH + 1;

uint32_t WideLength(const wchar_t *text) {
  uint32_t n = 0;
  while (text[n]) n++;
  return n;
}

// A path for the bound calls.  The wide calls take a path past MAX_PATH
// (less the room CreateDirectory keeps for a name) only in the "\\?\" form,
// which they take as it stands: no relative part, no "/"; the full path is
// made first, and a network path "\\server\share" becomes
// "\\?\UNC\server\share".  With `always`, also a short one: paths joined to
// it by the caller may grow past the bound.
const void *PathIn(const char *path, bool always = false) {
  static WideText full;
  const wchar_t *w = (const wchar_t *)In(path, 0, true);
  if (!w || !Win32TextIsUtf8() || (!always && WideLength(w) < MAX_PATH - 12)) return w;
  if (w[0] == '\\' && w[1] == '\\' && (w[2] == '?' || w[2] == '.')) return w;
  DWORD n = Calls.fullPath(w, kUnits - 8, full + 8, nullptr);
  if (n == 0 || n >= kUnits - 8) return nullptr;
  bool network = full[8] == '\\' && full[9] == '\\';
  wchar_t *start = network ? full + 2 : full + 4;
  const char *prefix = network ? "\\\\?\\UNC\\" : "\\\\?\\";
  for (uint32_t i = 0; prefix[i]; i++) start[i] = (wchar_t)prefix[i];
  return start;
}

// The archive is read in the engine's small pieces: a signature, a header, a
// name, 2 KiB of data, a record of the central directory.  Each ReadFile is
// a kernel call (under Wine, also a look-up of the handle), so the file
// opened first for reading and still open, the archive, is read ahead in
// larger pieces.
// What the engine sees does not change: the same bytes, the same short
// count at the end of the file, the same positions.
struct ReadAhead {
  HANDLE file;
  uint32_t base;  // the file offset of data[0]
  uint32_t at;    // the engine's position, from base
  uint32_t held;
  uint8_t data[16384];
} Ahead;

PlatFile Win32OpenRead(const char *path, int share) {
  BindTextCalls();
  DWORD mode = share == SHARE_DENY_NONE ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
  HANDLE h = Calls.createFile(PathIn(path), GENERIC_READ, mode, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return NO_FILE;
  if (!Ahead.file) {
    Ahead.file = h;
    Ahead.base = Ahead.at = Ahead.held = 0;
  }
  return (PlatFile)h;
}

// The engine writes in 2 KiB blocks, and each WriteFile is a kernel call
// (under Wine also a look-up of the handle), so the file created for writing
// first and still open, the entry being unzipped, collects its bytes here
// and goes out in 64 KiB pieces.  A write that finds no room in the buffer
// writes it out first, and a failure there fails that write.  The buffer is
// also written out before the file's times are set (a later write would
// move the modification time) and when it is closed, whose result then
// reports it.  So bytes never stay behind past the entry they belong to,
// and a full disk is reported as the write error of the entry that filled
// it, before the next entry is begun.
struct WriteBehind {
  HANDLE file;
  uint32_t held;
  bool failed;  // bytes a write reported as written did not reach the file
  uint8_t data[65536];
} Behind;

PlatFile Win32CreateWrite(const char *path, uint32_t, bool onlyNew) {
  BindTextCalls();
  HANDLE h = Calls.createFile(PathIn(path), GENERIC_WRITE, 0, nullptr,
                              onlyNew ? CREATE_NEW : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return NO_FILE;
  if (!Behind.file) {
    Behind.file = h;
    Behind.held = 0;
    Behind.failed = false;
  }
  return (PlatFile)h;
}

int32_t ReadDirect(PlatFile file, void *buffer, uint32_t count) {
  DWORD got = 0;
  if (!ReadFile((HANDLE)file, buffer, count, &got, nullptr)) return -1;
  return (int32_t)got;
}

// Offsets from the start are unsigned, so an image may reach 4 GiB.
uint32_t SeekDirect(PlatFile file, int32_t offset, int origin) {
  LONG high = origin == FROM_START ? 0 : (offset < 0 ? -1 : 0);
  DWORD method = origin == FROM_START ? FILE_BEGIN : origin == FROM_END ? FILE_END : FILE_CURRENT;
  DWORD at = SetFilePointer((HANDLE)file, offset, &high, method);
  if ((at == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) || high != 0)
    return SEEK_FAILED;
  return at;
}

// A read ahead that fails is not the engine's failure: the bytes it asked
// for are read again alone, and only their failure is reported.
int32_t Win32Read(PlatFile file, void *buffer, uint32_t count) {
  if ((HANDLE)file != Ahead.file) return ReadDirect(file, buffer, count);
  uint8_t *to = (uint8_t *)buffer;
  uint32_t done = 0;
  while (done < count) {
    if (Ahead.at == Ahead.held) {
      Ahead.base += Ahead.held;
      Ahead.at = Ahead.held = 0;
      int32_t got = ReadDirect(file, Ahead.data, sizeof Ahead.data);
      if (got < 0) {
        Ahead.file = nullptr;
        if (SeekDirect(file, (int32_t)Ahead.base, FROM_START) == SEEK_FAILED) return -1;
        got = ReadDirect(file, to + done, count - done);
        return got < 0 ? -1 : (int32_t)(done + (uint32_t)got);
      }
      if (got == 0) break;
      Ahead.held = (uint32_t)got;
    }
    uint32_t n = Ahead.held - Ahead.at;
    if (n > count - done) n = count - done;
    ByteCopy(to + done, Ahead.data + Ahead.at, n);
    Ahead.at += n;
    done += n;
  }
  return (int32_t)done;
}

// Writes out what the file holds behind it; false once any of its bytes
// failed to go out.  A short count is a failure too: the bytes were all
// promised.  Any other file holds nothing.
bool Settle(PlatFile file) {
  if ((HANDLE)file != Behind.file) return true;
  DWORD put = 0;
  if (Behind.held && (!WriteFile(Behind.file, Behind.data, Behind.held, &put, nullptr) ||
                      put != Behind.held))
    Behind.failed = true;
  Behind.held = 0;
  return !Behind.failed;
}

int32_t Win32Write(PlatFile file, const void *buffer, uint32_t count) {
  if ((HANDLE)file == Behind.file) {
    if (count > sizeof Behind.data - Behind.held && !Settle(file)) return -1;
    if (Behind.failed) return -1;
    if (count < sizeof Behind.data) {
      ByteCopy(Behind.data + Behind.held, buffer, count);
      Behind.held += count;
      return (int32_t)count;
    }
  }
  DWORD put = 0;
  if (!WriteFile((HANDLE)file, buffer, count, &put, nullptr)) return -1;
  return (int32_t)put;
}

// A step forward within the bytes read ahead (the engine steps over extra
// fields and comments) moves nothing in the file; any other seek drops them
// and moves the file from where it is, ahead of the engine by what was held.
uint32_t Win32Seek(PlatFile file, int32_t offset, int origin) {
  if (!Settle(file)) return SEEK_FAILED;
  if ((HANDLE)file != Ahead.file) return SeekDirect(file, offset, origin);
  uint32_t rest = Ahead.held - Ahead.at;
  if (origin == FROM_CURRENT) {
    if ((uint32_t)offset <= rest) {
      Ahead.at += (uint32_t)offset;
      return Ahead.base + Ahead.at;
    }
    offset -= (int32_t)rest;
  }
  Ahead.at = Ahead.held = 0;
  Ahead.base = SeekDirect(file, offset, origin);
  // Where a failed seek left the file is the file's own business: it is
  // read as it stands, without reading ahead.
  if (Ahead.base == SEEK_FAILED) Ahead.file = nullptr;
  return Ahead.base;
}

bool Win32Close(PlatFile file) {
  if ((HANDLE)file == Ahead.file) Ahead.file = nullptr;
  bool stored = Settle(file);
  if ((HANDLE)file == Behind.file) Behind.file = nullptr;
  return CloseHandle((HANDLE)file) != 0 && stored;
}

// A stream is opened as "path:name"; a file system without streams (FAT) and
// Windows of the 95 family refuse such a name.
HANDLE OpenStream(const char *path, const char *name, bool write) {
  BindTextCalls();
  static char full[3 * kUnits];
  if (!FormatText(full, sizeof full, "%s:%s", path, name)) return INVALID_HANDLE_VALUE;
  return Calls.createFile(PathIn(full), write ? GENERIC_WRITE : GENERIC_READ,
                          write ? 0 : FILE_SHARE_READ, nullptr, write ? CREATE_ALWAYS : OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
}

uint32_t Win32ReadNamedStream(const char *path, const char *name, void *buffer, uint32_t size) {
  HANDLE h = OpenStream(path, name, false);
  if (h == INVALID_HANDLE_VALUE) return 0;
  int32_t got = ReadDirect((PlatFile)h, buffer, size);
  CloseHandle(h);
  return got < 0 ? 0 : (uint32_t)got;
}

bool Win32WriteNamedStream(const char *path, const char *name, const void *data, uint32_t size) {
  HANDLE h = OpenStream(path, name, true);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = Win32Write((PlatFile)h, data, size) == (int32_t)size;
  return CloseHandle(h) && ok;
}

// What a search finds: the two forms have the same layout up to the name.
union FoundData {
  WIN32_FIND_DATAW wide;
  WIN32_FIND_DATAA ansi;
};

// The name a search found as the engine's text; false when it does not fit.
bool FoundName(const FoundData &found, char *buffer, uint32_t size) {
  if (Win32TextIsUtf8())
    return Utf16ToUtf8((const uint16_t *)found.wide.cFileName, buffer, size) < size;
  return TextCopy(buffer, size, found.ansi.cFileName);
}

// A file search opens the folder and lists it; where neither the long name
// nor a wildcard match is wanted, asking for the name's attributes answers
// the same question in one call that opens nothing.
bool Win32FindFile(const char *path, bool *isFolder, char *longName, uint32_t size) {
  BindTextCalls();
  bool pattern = false;
  for (const char *p = path; *p; p++)
    if (*p == '*' || *p == '?') pattern = true;
  if (!longName && !pattern) {
    // As a search does, a name ending in a separator finds nothing.  By
    // characters: a name may end in a double-byte character whose second
    // byte is 0x5C, and such a file exists like any other.
    const char *last = LastChar(path);
    if (!last || *last == '\\' || *last == '/') return false;
    DWORD attributes = Calls.getAttributes(PathIn(path));
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (isFolder && (attributes & FILE_ATTRIBUTE_DIRECTORY)) *isFolder = true;
    return true;
  }
  FoundData found;
  HANDLE h = Calls.findFirst(PathIn(path), &found);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  if (isFolder && (found.wide.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) *isFolder = true;
  if (longName && size && !FoundName(found, longName, size)) longName[0] = 0;
  return true;
}

bool Win32CreateFolder(const char *path) {
  BindTextCalls();
  return Calls.createFolder(PathIn(path), nullptr) != 0;
}
// The working folder keeps to MAX_PATH on every system: no "\\?\" form.
bool Win32SetCurrentFolder(const char *path) {
  BindTextCalls();
  return Calls.setCurrentFolder(In(path, 0)) != 0;
}
uint32_t Win32GetCurrentFolder(char *buffer, uint32_t size) {
  BindTextCalls();
  return Out(Calls.getCurrentFolder(OutSize(size), OutBuffer(buffer)), buffer, size);
}
UINT Win32DriveType(const char *root) {
  BindTextCalls();
  return Calls.driveType(In(root, 0));
}

bool Win32VolumeLabel(const char *root, char *buffer, uint32_t size) {
  BindTextCalls();
  if (!Calls.volumeInformation(In(root, 0), OutBuffer(buffer), OutSize(size), nullptr, nullptr,
                               nullptr, nullptr, 0))
    return false;
  return !Win32TextIsUtf8() || OutText(buffer, size);
}

bool Win32DosToFileTime(uint16_t date, uint16_t time, FILETIME *result) {
  return DosDateTimeToFileTime(date, time, result) != 0;
}

bool Win32LocalToUtc(const FILETIME *local, FILETIME *utc) {
  return LocalFileTimeToFileTime(local, utc) != 0;
}

bool Win32SetFileTimes(PlatFile file, const FILETIME *time) {
  if (!Settle(file)) return false;
  return SetFileTime((HANDLE)file, time, time, time) != 0;
}

uint32_t Win32GetEnv(const char *name, char *buffer, uint32_t size) {
  BindTextCalls();
  return Out(Calls.getEnv(In(name, 0), OutBuffer(buffer), OutSize(size)), buffer, size);
}

uint32_t Win32WindowsFolder(char *buffer, uint32_t size) {
  BindTextCalls();
  return Out(Calls.windowsFolder(OutBuffer(buffer), OutSize(size)), buffer, size);
}

// GetModuleFileName cuts a path that does not fit and says nothing; such a
// path is reported as not fitting.
uint32_t Win32ModulePath(char *buffer, uint32_t size) {
  BindTextCalls();
  DWORD n = Calls.modulePath(nullptr, OutBuffer(buffer), OutSize(size));
  return n >= OutSize(size) ? size : Out(n, buffer, size);
}

// The wide command line, converted once; a line that is no UTF-16 (a half
// pair) is read as empty.
const char *Win32CommandLine() {
  static char line[3 * kUnits];
  BindTextCalls();
  if (!Win32TextIsUtf8()) return (const char *)Calls.commandLine();
  if (!line[0] && Utf16ToUtf8((const uint16_t *)Calls.commandLine(), line, sizeof line) >=
                      sizeof line)
    line[0] = 0;
  return line;
}
uint32_t Win32Version() { return GetVersion(); }
UINT Win32CodePage() { return GetACP(); }
void Win32SetErrorMode(UINT mode) { SetErrorMode(mode); }
void *Win32Alloc(uint32_t size) { return GlobalAlloc(GPTR, size); }
void Win32Free(void *block) {
  if (block) GlobalFree(block);
}

// Libraries come from the system folder only, never from the folder the
// self-extractor was started from.
HMODULE Win32LoadSystemLibrary(const char *name) {
  char path[MAX_PATH];
  UINT n = GetSystemDirectoryA(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  UINT i = n;
  if (path[i - 1] != '\\') path[i++] = '\\';
  for (const char *p = name; *p; p++) {
    if (i + 1 >= MAX_PATH) return nullptr;
    path[i++] = *p;
  }
  path[i] = 0;
  return LoadLibraryA(path);
}

// The folder picker's two calls with texts, asked for by the names of
// their ANSI forms, come in the engine's: on the NT family the wide calls
// behind a conversion.  Both write a path of at most MAX_PATH characters.
void *WINAPI BrowseForFolder(ShellBrowseInfo *info) {
  ShellBrowseInfo wide = *info;
  wide.title = (const char *)In(info->title, 0);
  wide.displayName = (char *)WideOut;
  void *list = Calls.browseForFolder(&wide);
  if (list && !OutText(info->displayName, kShellPathBytes)) info->displayName[0] = 0;
  return list;
}
BOOL WINAPI PathFromList(const void *list, char *path) {
  return Calls.pathFromList(list, WideOut) && OutText(path, kShellPathBytes);
}

bool SameName(const char *a, const char *b) {
  uint32_t n = TextLength(a);
  return n == TextLength(b) && BytesEqual(a, b, n);
}

void *Win32GetProc(HMODULE module, const char *name) {
  if (Win32TextIsUtf8()) {
    BindTextCalls();
    if (SameName(name, "SHBrowseForFolder")) return (void *)BrowseForFolder;
    if (SameName(name, "SHGetPathFromIDList")) return (void *)PathFromList;
  }
  return (void *)GetProcAddress(module, name);
}
void Win32FreeLibrary(HMODULE module) { FreeLibrary(module); }
void Win32OemToAnsi(char *text, uint32_t length) { OemToCharBuffA(text, text, length); }
HFONT Win32CreateFont(const FontDescription *f) {
  return CreateFontA(f->height, f->width, f->escapement, f->orientation, f->weight, f->italic,
                     f->underline, f->strikeOut, f->charSet, f->outPrecision, f->clipPrecision,
                     f->quality, f->pitchAndFamily, f->face);
}
void Win32DeleteFont(HFONT font) { DeleteObject(font); }
// UTF-8 has no lead bytes of the page: its bytes past ASCII are never "\\".
bool Win32IsDbcsLeadByte(uint8_t byte) { return !Win32TextIsUtf8() && IsDBCSLeadByte(byte); }

// Best fit is the danger: a full-width backslash comes out as "\\" and
// would split a name, so an exact text must read back as the same units.
uint32_t Win32UnicodeToAnsi(const char *text, uint32_t length, char *buffer, uint32_t size,
                            bool exact) {
  static uint16_t wide[1024], back[1024];
  uint32_t n = Utf8ToUtf16(text, length, wide, 1024);
  if (n == 0 || size < 2) return 0;
  BOOL defaulted = FALSE;
  int bytes = WideCharToMultiByte(CP_ACP, 0, (LPCWSTR)wide, (int)n, buffer, (int)size - 1,
                                  nullptr, exact ? &defaulted : nullptr);
  if (bytes <= 0 || defaulted) return 0;
  if (exact && (MultiByteToWideChar(CP_ACP, 0, buffer, bytes, (LPWSTR)back, 1024) != (int)n ||
                !BytesEqual(back, wide, n * 2)))
    return 0;
  buffer[bytes] = 0;
  // The text may be a password: no copy stays behind.
  ByteFill(wide, 0, sizeof wide);
  ByteFill(back, 0, sizeof back);
  return (uint32_t)bytes;
}

uint32_t Win32AnsiToUnicode(const char *text, uint32_t length, char *buffer, uint32_t size,
                            bool exact) {
  static uint16_t wide[1024];
  int n = MultiByteToWideChar(CP_ACP, exact ? MB_ERR_INVALID_CHARS : 0, text, (int)length,
                              (LPWSTR)wide, 1023);
  if (n <= 0) return 0;
  wide[n] = 0;
  uint32_t bytes = Utf16ToUtf8(wide, buffer, size);
  return bytes < size ? bytes : 0;
}

bool Win32TextIsUtf8() { return !(Plat.Version() & 0x80000000u); }

int Win32MessageBox(HWND owner, const char *text, const char *caption, UINT style) {
  BindTextCalls();
  return Calls.messageBox(owner, In(text, 0), In(caption, 1), style);
}

// Run once per output block, so thousands of times a second.  An empty queue
// is told by its status alone, without a look that also yields the
// processor; and once the queue was found empty, it is not asked again
// for 16 ms, the tick of the clock on most Windows systems: each question
// is a kernel call (under Wine, whose clock ticks every millisecond, a round
// trip to its server, once per tiny file), while whatever arrives meanwhile,
// a click, a timer, a paint, is taken at the first block after that.
bool Win32PeekMessage(MSG *msg) {
  static DWORD quietAt;
  static bool quiet;
  DWORD now = GetTickCount();
  if (quiet && now - quietAt < 16) return false;
  BindTextCalls();
  quiet = HIWORD(GetQueueStatus(QS_ALLINPUT)) == 0 ||
          !Calls.peekMessage(msg, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD);
  quietAt = now;
  return !quiet;
}
void Win32TranslateMessage(const MSG *msg) { TranslateMessage(msg); }
void Win32DispatchMessage(const MSG *msg) { Calls.dispatchMessage(msg); }
HWND Win32GetParent(HWND window) { return GetParent(window); }
HCURSOR Win32LoadCursor(int which) {
  return LoadCursorA(nullptr, which == CURSOR_WAIT ? IDC_WAIT : IDC_ARROW);
}
void Win32SetCursor(HCURSOR cursor) { SetCursor(cursor); }
HWND Win32GetDlgItem(HWND dialog, int id) { return GetDlgItem(dialog, id); }
void Win32SetDlgItemText(HWND dialog, int id, const char *text) {
  BindTextCalls();
  Calls.setDlgItemText(dialog, id, In(text, 0));
}
LRESULT Win32SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessageA(window, message, wParam, lParam);
}
void Win32InvalidateRect(HWND window, bool erase) { InvalidateRect(window, nullptr, erase); }
void Win32UpdateWindow(HWND window) { UpdateWindow(window); }

HINSTANCE Win32Instance() { return GetModuleHandleA(nullptr); }
INT_PTR Win32RunDialog(HINSTANCE instance, const void *dialogTemplate, HWND owner, DLGPROC proc,
                       LPARAM param) {
  BindTextCalls();
  return Calls.runDialog(instance, dialogTemplate, owner, proc, param);
}
void Win32EndDialog(HWND dialog, INT_PTR result) { EndDialog(dialog, result); }
void Win32PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  PostMessageA(window, message, wParam, lParam);
}
void Win32SetWindowText(HWND window, const char *text) {
  BindTextCalls();
  Calls.setWindowText(window, In(text, 0));
}
// The text may be a password: its wide copy is wiped.
uint32_t Win32GetDlgItemText(HWND dialog, int id, char *buffer, uint32_t size) {
  BindTextCalls();
  uint32_t units = Calls.getDlgItemText(dialog, id, OutBuffer(buffer), (int)OutSize(size));
  uint32_t n = Out(units, buffer, size);
  if (Win32TextIsUtf8()) ByteFill(WideOut, 0, (units + 1) * sizeof(wchar_t));
  return n;
}
UINT Win32IsDlgButtonChecked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id); }
void Win32CheckDlgButton(HWND dialog, int id, UINT state) { CheckDlgButton(dialog, id, state); }
void Win32EnableWindow(HWND window, bool enable) { EnableWindow(window, enable); }
void Win32ShowWindow(HWND window, int command) { ShowWindow(window, command); }
void Win32DestroyWindow(HWND window) { DestroyWindow(window); }
UINT_PTR Win32SetTimer(HWND window, UINT_PTR id, UINT milliseconds) {
  return SetTimer(window, id, milliseconds, nullptr);
}
void Win32KillTimer(HWND window, UINT_PTR id) { KillTimer(window, id); }
void Win32GetWindowRect(HWND window, RECT *rect) { GetWindowRect(window, rect); }
int Win32GetSystemMetrics(int which) { return GetSystemMetrics(which); }
void Win32MoveWindow(HWND window, int x, int y) {
  SetWindowPos(window, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}
void Win32SetForegroundWindow(HWND window) { SetForegroundWindow(window); }
void Win32SetActiveWindow(HWND window) { SetActiveWindow(window); }
HWND Win32GetLastActivePopup(HWND window) { return GetLastActivePopup(window); }

bool Win32RegisterClass(const char *name, WNDPROC proc, HINSTANCE instance, UINT style,
                        int extraBytes) {
  WNDCLASSA c = {};
  c.style = style;
  c.lpfnWndProc = proc;
  c.cbWndExtra = extraBytes;
  c.hInstance = instance;
  c.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  c.lpszClassName = name;
  return RegisterClassA(&c) != 0;
}
WORD Win32GetWindowWord(HWND window, int offset) { return GetWindowWord(window, offset); }
void Win32SetWindowWord(HWND window, int offset, WORD value) {
  SetWindowWord(window, offset, value);
}
LRESULT Win32DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

HDC Win32BeginPaint(HWND window, PAINTSTRUCT *paint) { return BeginPaint(window, paint); }
void Win32EndPaint(HWND window, const PAINTSTRUCT *paint) { EndPaint(window, paint); }
void Win32GetClientRect(HWND window, RECT *rect) { GetClientRect(window, rect); }
// The display's resolution is fixed for the life of a process; making a
// display context for it at every paint of the Meter cost more than the
// paint.
int Win32DisplayPixelsPerInchY() {
  static int dpi;
  if (dpi) return dpi;
  HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  if (!dc) return 96;
  dpi = GetDeviceCaps(dc, LOGPIXELSY);
  DeleteDC(dc);
  return dpi;
}
HGDIOBJ Win32SelectObject(HDC dc, HGDIOBJ object) { return SelectObject(dc, object); }
COLORREF Win32GetSysColor(int index) { return GetSysColor(index); }
void Win32SetTextColor(HDC dc, COLORREF color) { SetTextColor(dc, color); }
void Win32SetBkColor(HDC dc, COLORREF color) { SetBkColor(dc, color); }
void Win32SetTextAlign(HDC dc, UINT align) { SetTextAlign(dc, align); }
// A piece of a text, `length` bytes, for the calls that take a count: its
// units on the NT family.
const void *PieceIn(const char *text, int *length) {
  BindTextCalls();
  if (!Win32TextIsUtf8()) return text;
  *length = (int)Utf8ToUtf16(text, (uint32_t)*length, (uint16_t *)WideIn[0], kUnits);
  return WideIn[0];
}
bool Win32GetTextExtent(HDC dc, const char *text, int length, SIZE *size) {
  const void *piece = PieceIn(text, &length);
  return Calls.textExtent(dc, piece, length, size) != 0;
}
void Win32ExtTextOut(HDC dc, int x, int y, UINT options, const RECT *rect, const char *text,
                     int length) {
  const void *piece = PieceIn(text, &length);
  Calls.textOut(dc, x, y, options, rect, piece, (UINT)length, nullptr);
}

// WinExec has no wide form: on the NT family it is the process creation it
// stands for, with its results (2, 3 and 11 are the system's own codes for
// a missing file or folder and a bad image; 0 for anything else).
UINT Win32WinExec(const char *commandLine) {
  if (!Win32TextIsUtf8()) return WinExec(commandLine, SW_SHOWNORMAL);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION started;
  void *line = (void *)In(commandLine, 0);
  if (line && Calls.createProcess(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                  &startup, &started)) {
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return 33;
  }
  DWORD error = GetLastError();
  return error == 2 || error == 3 || error == 11 ? error : 0;
}
// `result` has room for kShellPathBytes.
uintptr_t Win32FindExecutable(const char *file, const char *folder, char *result) {
  BindTextCalls();
  uintptr_t found = (uintptr_t)Calls.findExecutable(In(file, 0), In(folder, 1), OutBuffer(result));
  if (found > 32 && Win32TextIsUtf8() && !OutText(result, kShellPathBytes)) return 31;
  return found;
}
// Kernel calls for jobs, which the NT family has since Windows 2000.
struct JobCalls {
  HANDLE(WINAPI *create)(void *security, const char *name);
  BOOL(WINAPI *assign)(HANDLE job, HANDLE process);
  BOOL(WINAPI *query)(HANDLE job, JOBOBJECTINFOCLASS kind, void *info, DWORD size, DWORD *got);
  BOOL(WINAPI *set)(HANDLE job, JOBOBJECTINFOCLASS kind, void *info, DWORD size);
} Jobs;
HANDLE Job;  // the one this process joined, with what it started

// Many setup programs start the real installer and end at once.  So that a
// wait sees the installer too, this process joins a job of its own before
// it starts the program: the program and everything it starts belong to
// the job from their first instruction, which a job taken on afterwards
// would miss.  Before Windows 8 a process already in a job cannot join
// another; the wait is then for the program alone, as on systems without
// jobs.  A program that asks to leave the job may.
void JoinJob() {
  if (Job || !BindKernelCalls("CreateJobObjectA\0AssignProcessToJobObject\0"
                              "QueryInformationJobObject\0SetInformationJobObject\0",
                              (void **)&Jobs))
    return;
  HANDLE job = Jobs.create(nullptr, nullptr);
  if (!job) return;
  JOBOBJECT_BASIC_LIMIT_INFORMATION limits = {};
  limits.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  Jobs.set(job, JobObjectBasicLimitInformation, &limits, sizeof limits);
  if (Jobs.assign(job, (HANDLE)-1 /* this process */)) {
    Job = job;
  } else {
    CloseHandle(job);
  }
}

// The shell checks a file's origin (the zone mark it carries) before it
// starts it, since Windows XP SP2.  The user consented when the image was
// started, and what it unzips keeps the image's mark, so its own command
// starts without a second prompt.  The flag goes only to systems of XP's
// version and later, whose shell knows it.
DWORD NoZoneCheck() {
  DWORD v = GetVersion();
  uint32_t release = (v & 0xFF) << 8 | (v >> 8 & 0xFF);  // major and minor
  return !(v & 0x80000000u) && release >= 0x501 ? SEE_MASK_NOZONECHECKS : 0;
}

// The shell's own error boxes are kept away: the caller reports a failure
// itself, and an unattended run shows nothing.
uintptr_t Win32ShellExecute(HWND owner, const char *verb, const char *file, const char *params,
                            void **process) {
  SHELLEXECUTEINFOW info = {};  // the ANSI form has the same layout
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_FLAG_NO_UI | NoZoneCheck();
  if (process) {
    info.fMask |= SEE_MASK_NOCLOSEPROCESS;
    JoinJob();
  }
  info.hwnd = owner;
  info.lpVerb = (LPCWSTR)In(verb, 0);
  info.lpFile = (LPCWSTR)In(file, 1);
  info.lpParameters = (LPCWSTR)In(params, 2);
  info.nShow = SW_SHOWNORMAL;
  bool started = Calls.shellExecute(&info);
  if (process) *process = info.hProcess;
  uintptr_t result = (uintptr_t)info.hInstApp;
  return started ? 33 : result > 32 ? 0 : result;
}

// The job ends when only this process is left in it.  A job says when its
// processes end only through a completion port, which counts this process
// too: its count is asked instead, ten times a second.
uint32_t Win32FinishProcess(void *process, bool wait) {
  DWORD code = 0;
  if (wait) {
    WaitForSingleObject(process, INFINITE);
    GetExitCodeProcess(process, &code);
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION counts;
    while (Job && Jobs.query(Job, JobObjectBasicAccountingInformation, &counts, sizeof counts,
                             nullptr) &&
           counts.ActiveProcesses > 1)
      Sleep(100);
  }
  CloseHandle(process);
  return code;
}
// The value's length comes in bytes, of either form, its NUL included.
bool Win32ReadClassesRootValue(const char *key, char *buffer, uint32_t size) {
  const void *subKey = In(key, 0);
  bool wide = Win32TextIsUtf8();
  LONG n = (LONG)(wide ? sizeof WideOut : size);
  if (Calls.queryValue(HKEY_CLASSES_ROOT, subKey, OutBuffer(buffer), &n) != ERROR_SUCCESS)
    return false;
  return !wide || (n >= 2 && Out((uint32_t)n / 2 - 1, buffer, size) < size);
}
bool Win32ShiftKeyDown() { return GetKeyState(VK_SHIFT) < 0; }

// A graphical program has no console of its own; where the system can
// attach it to the one it was started from (not before Windows XP, and
// looked up, so never required), the lines go there.
typedef BOOL(WINAPI *AttachConsoleCall)(DWORD);
PlatFile Win32OpenAppend(const char *path) {
  BindTextCalls();
  DWORD disposition = OPEN_ALWAYS;
  if (!path) {
    AttachConsoleCall attach = (AttachConsoleCall)(void *)GetProcAddress(
        GetModuleHandleA(Kernel32Name), "AttachConsole");
    if (!attach || !attach((DWORD)-1 /* ATTACH_PARENT_PROCESS */)) return NO_FILE;
    path = "CONOUT$";
    disposition = OPEN_EXISTING;
  }
  HANDLE h = Calls.createFile(PathIn(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return NO_FILE;
  SetFilePointer(h, 0, nullptr, FILE_END);
  return (PlatFile)h;
}

uint32_t Win32TickCount() { return GetTickCount(); }

// The system's generator where it has one (from XP on; looked up, so never
// required), mixed into clocks that no one can read before the run.
typedef BOOLEAN(WINAPI *GenRandomCall)(void *, ULONG);
void Win32RandomKey(uint32_t key[2]) {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  key[0] = counter.LowPart ^ now.dwLowDateTime;
  key[1] = (uint32_t)counter.HighPart ^ now.dwHighDateTime ^ GetCurrentProcessId() << 16;
  HMODULE advapi = GetModuleHandleA("advapi32.dll");
  GenRandomCall generate =
      advapi ? (GenRandomCall)(void *)GetProcAddress(advapi, "SystemFunction036") : nullptr;
  uint32_t drawn[2];
  if (generate && generate(drawn, sizeof drawn)) {
    key[0] ^= drawn[0];
    key[1] ^= drawn[1];
  }
}
void Win32Sleep(uint32_t milliseconds) { Sleep(milliseconds); }

// The installer's clean-up lists and removes with no conversion of the
// names it finds: through the ANSI calls a name the code page cannot hold
// comes back best-fitted (U+FF3C, a full-width backslash, as "\\"), and
// joined to its folder it would name a path elsewhere.  The folder's path
// is converted once (on the NT family to the "\\?\" form, so that the
// joined paths may grow past MAX_PATH), and everything below it is joined
// from the names as listed, a character unit at a time, of either width.
bool Wide;  // the paths the calls take are wide

typedef WideText FolderPath;  // ANSI bytes on the 95 family
const uint32_t kFolderPathUnits = kUnits;

uint32_t UnitAt(const void *text, uint32_t i) {
  return Wide ? ((const wchar_t *)text)[i] : ((const uint8_t *)text)[i];
}
void PutUnit(void *text, uint32_t i, uint32_t unit) {
  if (Wide) {
    ((wchar_t *)text)[i] = (wchar_t)unit;
  } else {
    ((char *)text)[i] = (char)unit;
  }
}

// Copies text (of the calls' form) into path at `at`; false when it does not fit.
bool PutText(void *path, uint32_t at, const void *text) {
  for (uint32_t i = 0;; i++) {
    if (at + i >= kFolderPathUnits) return false;
    uint32_t unit = UnitAt(text, i);
    PutUnit(path, at + i, unit);
    if (!unit) return true;
  }
}

// The engine's path, converted once.
bool ToFolderPath(const char *path, void *to) {
  Wide = Win32TextIsUtf8();
  const void *converted = PathIn(path, true);
  return converted && PutText(to, 0, converted);
}

// The attributes of the entry at path itself (a link's own), as a listing
// would give them.
DWORD AttributesOf(const void *path) {
  FoundData found;
  HANDLE h = Calls.findFirst(path, &found);
  if (h == INVALID_HANDLE_VALUE) return INVALID_FILE_ATTRIBUTES;
  FindClose(h);
  return found.wide.dwFileAttributes;
}

struct Listing {
  HANDLE find;
  uint32_t at;  // where the names go, behind the folder's separator
  bool joined;  // the path holds the name found last
  FoundData found;
  FolderPath path;
};

// A folder is listed only when it is one and no link.
const DWORD kLinkOrFolder = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;

Listing *OpenListing(Listing *within, const char *path) {
  Listing *l = (Listing *)GlobalAlloc(GPTR, sizeof(Listing));
  if (!l) return nullptr;
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  if (within) {
    if (within->joined && PutText(l->path, 0, within->path))
      attributes = within->found.wide.dwFileAttributes;
  } else if (ToFolderPath(path, l->path)) {
    attributes = AttributesOf(l->path);
  }
  uint32_t n = 0;
  while (UnitAt(l->path, n)) n++;
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & kLinkOrFolder) == FILE_ATTRIBUTE_DIRECTORY && n + 3 <= kFolderPathUnits) {
    PutUnit(l->path, n++, '\\');  // the folder's paths never end in one
    l->at = n;
    PutUnit(l->path, n, '*');
    PutUnit(l->path, n + 1, 0);
    l->find = Calls.findFirst(l->path, &l->found);
    if (l->find != INVALID_HANDLE_VALUE) return l;
  }
  GlobalFree(l);
  return nullptr;
}

bool Win32ListFolder(void **search, void *within, const char *path, FoundEntry *found) {
  Listing *l = (Listing *)*search;
  if (!l) {
    if (!(l = OpenListing((Listing *)within, path))) return false;
    *search = l;
  } else if (!Calls.findNext(l->find, &l->found)) {
    FindClose(l->find);
    GlobalFree(l);
    *search = nullptr;
    return false;
  }
  const void *name = Wide ? (const void *)l->found.wide.cFileName : l->found.ansi.cFileName;
  l->joined = PutText(l->path, l->at, name);
  uint32_t i = 0;
  for (uint32_t unit; (unit = UnitAt(name, i)) != 0 && i + 1 < sizeof found->name; i++)
    found->name[i] = (char)(Wide && unit >= 0x80 ? '_' : unit);
  found->name[i] = 0;
  DWORD attributes = l->found.wide.dwFileAttributes;
  found->isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  found->isLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return true;
}

// Whatever the setup program made read-only goes too.  A link keeps its
// attributes: changed through it, they could be those of what it points at.
bool Win32RemoveEntry(void *within, const char *path) {
  Listing *l = (Listing *)within;
  static FolderPath own;
  const void *target = own;
  DWORD attributes;
  if (l) {
    if (!l->joined) return false;
    target = l->path;
    attributes = l->found.wide.dwFileAttributes;
  } else {
    if (!ToFolderPath(path, own)) return false;
    attributes = AttributesOf(own);
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  }
  if ((attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
      FILE_ATTRIBUTE_READONLY)
    Calls.setAttributes(target, FILE_ATTRIBUTE_NORMAL);
  return ((attributes & FILE_ATTRIBUTE_DIRECTORY) ? Calls.removeFolder(target)
                                                  : Calls.deleteFile(target)) != 0;
}

}  // namespace

PlatformTable Plat = {
    Win32OpenRead,      Win32CreateWrite,      Win32Read,          Win32Write,
    Win32Seek,          Win32Close,
    Win32ReadNamedStream, Win32WriteNamedStream,
    Win32FindFile,      Win32CreateFolder,
    Win32SetCurrentFolder, Win32GetCurrentFolder, Win32DriveType,  Win32VolumeLabel,
    Win32DosToFileTime, Win32LocalToUtc,       Win32SetFileTimes,  Win32GetEnv,
    Win32WindowsFolder, Win32ModulePath,       Win32CommandLine,   Win32Version,
    Win32CodePage,      Win32SetErrorMode,     Win32Alloc,         Win32Free,
    Win32LoadSystemLibrary, Win32GetProc,      Win32FreeLibrary,   Win32OemToAnsi,
    Win32CreateFont,    Win32DeleteFont,
    Win32IsDbcsLeadByte, Win32UnicodeToAnsi, Win32AnsiToUnicode, Win32TextIsUtf8, Win32MessageBox,      Win32PeekMessage,   Win32TranslateMessage,
    Win32DispatchMessage, Win32GetParent,      Win32LoadCursor,    Win32SetCursor,
    Win32GetDlgItem,    Win32SetDlgItemText,   Win32SendMessage,   Win32InvalidateRect,
    Win32UpdateWindow,
    Win32Instance,      Win32RunDialog,        Win32EndDialog,     Win32PostMessage,
    Win32SetWindowText, Win32GetDlgItemText,   Win32IsDlgButtonChecked, Win32CheckDlgButton,
    Win32EnableWindow,  Win32ShowWindow,       Win32DestroyWindow, Win32SetTimer,
    Win32KillTimer,     Win32GetWindowRect,    Win32GetSystemMetrics, Win32MoveWindow,
    Win32SetForegroundWindow, Win32SetActiveWindow, Win32GetLastActivePopup,
    Win32RegisterClass, Win32GetWindowWord,    Win32SetWindowWord, Win32DefWindowProc,
    Win32BeginPaint,    Win32EndPaint,         Win32GetClientRect, Win32DisplayPixelsPerInchY,
    Win32SelectObject,  Win32GetSysColor,      Win32SetTextColor,  Win32SetBkColor,
    Win32SetTextAlign,  Win32GetTextExtent,    Win32ExtTextOut,
    Win32WinExec,       Win32FindExecutable,   Win32ShellExecute,  Win32ReadClassesRootValue,
    Win32ShiftKeyDown,
    Win32FinishProcess, Win32OpenAppend,       Win32TickCount,     Win32RandomKey,
    Win32Sleep,
    Win32ListFolder,
    Win32RemoveEntry,
};
