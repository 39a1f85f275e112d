// A stand-in for a program that the self-extractor starts (the full
// archiver, or a package's setup program): it appends its command line and
// its current folder, one line each, to the file named after itself with
// ".log" added, and ends.  A test may choose another file for the lines
// (OSTREL_RECORD_LOG) and the exit code (OSTREL_RECORD_EXIT, else 0), and
// keep it running a while first (OSTREL_RECORD_SLEEP, milliseconds), so
// that a wait for it shows.
#include <windows.h>

#include <stdlib.h>

int main() {
  char path[MAX_PATH + 4], number[16];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 1;
  lstrcpyA(path + n, ".log");
  GetEnvironmentVariableA("OSTREL_RECORD_LOG", path, MAX_PATH);
  int code = GetEnvironmentVariableA("OSTREL_RECORD_EXIT", number, sizeof number) ? atoi(number) : 0;
  if (GetEnvironmentVariableA("OSTREL_RECORD_SLEEP", number, sizeof number)) Sleep(atoi(number));
  HANDLE log = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return 1;
  char folder[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, folder);
  DWORD written;
  const char *texts[] = {GetCommandLineA(), "\n", folder, "\n"};
  for (const char *text : texts) WriteFile(log, text, lstrlenA(text), &written, nullptr);
  CloseHandle(log);
  return code;
}
