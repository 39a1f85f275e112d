// A setup program that leaves behind what real ones do, for the tests of
// an installer's clean-up.  OSTREL_SETUP chooses what it does in its
// current folder (the installer's temporary folder):
//   hostile  makes a folder named "..＼..＼victim2" (U+FF3C, which a
//            best-fitting conversion turns into "\"), with a file in it; a
//            read-only file data.txt and a read-only folder holding a
//            read-only file; a symbolic link and a junction to the folder
//            OSTREL_SETUP_OUTSIDE, where the system makes them (Wine 8 does
//            neither: the test makes a link of its own).  Then, with
//            OSTREL_SETUP_GO set, it waits for that file to exist, so that
//            the test can add to the folder meanwhile.
//   spawn    starts itself again as "child" and ends at once, with 0;
//   child    sleeps 5 s, writes marker.txt into its folder and ends with 4.
// Each step that worked is a line in the file OSTREL_RECORD_LOG, after a
// first line with the current folder.
#include <windows.h>
#include <winioctl.h>

namespace {

wchar_t Log[MAX_PATH];

void Record(const wchar_t *text) {
  HANDLE log = CreateFileW(Log, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return;
  char line[2 * MAX_PATH];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, line, sizeof line - 1, nullptr, nullptr);
  if (n > 0) {
    line[n - 1] = '\n';
    DWORD written;
    WriteFile(log, line, (DWORD)n, &written, nullptr);
  }
  CloseHandle(log);
}

bool MakeFile(const wchar_t *name, DWORD attributes) {
  HANDLE h = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written;
  WriteFile(h, "data\n", 5, &written, nullptr);
  return CloseHandle(h) != 0;
}

// A junction is a folder with a mount point's reparse data.
bool MakeJunction(const wchar_t *link, const wchar_t *target) {
  struct {
    DWORD tag;
    WORD length, reserved;
    WORD substituteOffset, substituteLength, printOffset, printLength;
    wchar_t names[MAX_PATH + 8];
  } data = {};
  int n = lstrlenW(target);
  if (n + 6 > MAX_PATH || !CreateDirectoryW(link, nullptr)) return false;
  lstrcpyW(data.names, L"\\??\\");
  lstrcatW(data.names, target);
  data.tag = IO_REPARSE_TAG_MOUNT_POINT;
  data.substituteLength = (WORD)((n + 4) * 2);
  data.printOffset = (WORD)((n + 5) * 2);
  data.length = (WORD)(8 + (n + 6) * 2);
  HANDLE h = CreateFileW(link, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  DWORD got;
  bool ok = h != INVALID_HANDLE_VALUE &&
            DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, &data, 8 + data.length, nullptr, 0, &got,
                            nullptr);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!ok) RemoveDirectoryW(link);
  return ok;
}

void Hostile() {
  const wchar_t victim[] = L"..\xFF3C..\xFF3Cvictim2";
  if (CreateDirectoryW(victim, nullptr) && MakeFile(L"..\xFF3C..\xFF3Cvictim2\\inside.txt", 0))
    Record(L"made victim2");
  if (MakeFile(L"data.txt", 0) && SetFileAttributesW(L"data.txt", FILE_ATTRIBUTE_READONLY))
    Record(L"made data.txt read-only");
  if (CreateDirectoryW(L"locked", nullptr) && MakeFile(L"locked\\inner.txt", FILE_ATTRIBUTE_READONLY) &&
      SetFileAttributesW(L"locked", FILE_ATTRIBUTE_READONLY))
    Record(L"made locked read-only");
  wchar_t outside[MAX_PATH];
  if (GetEnvironmentVariableW(L"OSTREL_SETUP_OUTSIDE", outside, MAX_PATH)) {
    typedef BOOLEAN(WINAPI * LinkCall)(const wchar_t *, const wchar_t *, DWORD);
    LinkCall link = (LinkCall)(void *)GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                                      "CreateSymbolicLinkW");
    // Wine's call says yes and makes nothing: only what is there counts.
    if (link && link(L"symlink", outside, 1 /* a folder */) &&
        GetFileAttributesW(L"symlink") != INVALID_FILE_ATTRIBUTES)
      Record(L"made symlink");
    if (MakeJunction(L"junction", outside)) Record(L"made junction");
  }
  wchar_t go[MAX_PATH];
  if (GetEnvironmentVariableW(L"OSTREL_SETUP_GO", go, MAX_PATH))
    for (int i = 0; i < 600 && GetFileAttributesW(go) == INVALID_FILE_ATTRIBUTES; i++) Sleep(100);
}

int Spawn() {
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 1;
  SetEnvironmentVariableW(L"OSTREL_SETUP", L"child");
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  PROCESS_INFORMATION process;
  if (!CreateProcessW(self, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start,
                      &process))
    return 1;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  Record(L"started child");
  return 0;
}

int Child() {
  Sleep(5000);
  if (!MakeFile(L"marker.txt", 0)) return 1;
  Record(L"wrote marker");
  return 4;
}

}  // namespace

int main() {
  if (!GetEnvironmentVariableW(L"OSTREL_RECORD_LOG", Log, MAX_PATH)) return 1;
  wchar_t mode[16] = L"";
  GetEnvironmentVariableW(L"OSTREL_SETUP", mode, 16);
  if (!lstrcmpW(mode, L"child")) return Child();
  wchar_t folder[MAX_PATH];
  if (GetCurrentDirectoryW(MAX_PATH, folder)) Record(folder);
  if (!lstrcmpW(mode, L"spawn")) return Spawn();
  if (!lstrcmpW(mode, L"hostile")) Hostile();
  return 0;
}
