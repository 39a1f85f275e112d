// The stub's own process start and end, for its entry (startup/entry.cpp).
#ifndef OSTREL_PLATFORM_WIN32_PROCESS_H
#define OSTREL_PLATFORM_WIN32_PROCESS_H

#include <stdint.h>

// Keeps the system from loading DLLs out of the folder the self-extractor
// was started from (a downloads folder, where a planted DLL would otherwise
// be loaded on our behalf): only the system folder is searched.
void RestrictDllSearch();
[[noreturn]] void EndProcess(uint32_t code);

#endif
