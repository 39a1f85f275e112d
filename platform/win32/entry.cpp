// The stub's process entry: no C run-time start-up, just the command-line
// tail, the main routine and the exit code.
//
// The first thing the process does is to keep the system from loading DLLs
// out of the folder the self-extractor was started from (a downloads folder,
// where a planted DLL would otherwise be loaded on our behalf).  The call
// that does this exists only on newer systems, so it is looked up, not
// imported: without it the stub must still run.
#include <windows.h>

#include "startup/cmdline.h"
#include "startup/startup.h"

typedef BOOL(WINAPI *SetDefaultDllDirectoriesCall)(DWORD);

static void RestrictDllSearch() {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (!kernel) return;
  SetDefaultDllDirectoriesCall restrict =
      (SetDefaultDllDirectoriesCall)(void *)GetProcAddress(kernel, "SetDefaultDllDirectories");
  if (restrict) restrict(0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */);
}

extern "C" void WINAPI SfxEntry() {
  RestrictDllSearch();
  ExitProcess((UINT)MainRoutine(CommandLineTail(GetCommandLineA())));
}
