// The stub's process without a C run-time: the four memory functions the
// compiler may call, and what the process entry (startup/entry.cpp) does
// before and after the main routine.
#include "platform/win32/process.h"

#include <windows.h>

#include "platform/text.h"

// The compiler may call these four for a large copy or fill of its own even
// in a program without a C run-time; the stub links without one, so they
// are here, as plain loops (built so that they do not become calls to
// themselves).  Each lands in the stub only when something calls it.
extern "C" {
void *memcpy(void *to, const void *from, size_t count) {
  ByteCopy(to, from, (uint32_t)count);
  return to;
}
void *memmove(void *to, const void *from, size_t count) {
  uint8_t *d = (uint8_t *)to;
  const uint8_t *s = (const uint8_t *)from;
  if (d <= s || d >= s + count) return memcpy(to, from, count);
  while (count--) d[count] = s[count];
  return to;
}
void *memset(void *to, int value, size_t count) {
  ByteFill(to, (uint8_t)value, (uint32_t)count);
  return to;
}
int memcmp(const void *a, const void *b, size_t count) {
  const uint8_t *x = (const uint8_t *)a, *y = (const uint8_t *)b;
  for (size_t i = 0; i < count; i++)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}
}

typedef BOOL(WINAPI *SetDefaultDllDirectoriesCall)(DWORD);
extern const char Kernel32Name[];  // platform_win32.cpp

// The call exists only on newer systems, so it is looked up, not imported:
// without it the stub must still run.
void RestrictDllSearch() {
  HMODULE kernel = GetModuleHandleA(Kernel32Name);
  if (!kernel) return;
  SetDefaultDllDirectoriesCall restrict =
      (SetDefaultDllDirectoriesCall)(void *)GetProcAddress(kernel, "SetDefaultDllDirectories");
  if (restrict) restrict(0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */);
}

void EndProcess(uint32_t code) { ExitProcess((UINT)code); }
