// The stub's process entry: no C run-time start-up, just the command-line
// tail, the main routine and the exit code.  It is built into sfxstub.exe
// itself, above every layer.
//
// The first thing the process does is to narrow the system's DLL search to
// its own folder (platform/win32/process.h).
#include "platform/platform.h"
#include "platform/win32/process.h"
#include "startup/cmdline.h"
#include "startup/startup.h"

extern "C" void WINAPI SfxEntry() {
  RestrictDllSearch();
  EndProcess((uint32_t)MainRoutine(CommandLineTail(Plat.CommandLine())));
}
