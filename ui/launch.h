// Starting other programs: the after-unzip command, and the full archiver
// on the running self-extractor.
#ifndef OSTREL_UI_LAUNCH_H
#define OSTREL_UI_LAUNCH_H

#include <stdint.h>

#include "common/state.h"

// RunCommand's third argument: this marker starts the command line as a
// program; none, or a place for the shell's result, opens it through the
// shell.
#define RUN_DIRECT ((uintptr_t *)(intptr_t)-1)

// The registered archiver command: its value (up to 260 bytes), a blank,
// then the image's path in quotes.
#define ARCHIVER_VALUE_SIZE (PATH_CHARS + 1)
#define ARCHIVER_LINE_SIZE (ARCHIVER_VALUE_SIZE + 1 + PATH_SIZE + 2)

// The exit code when the after-unzip command could not be started.
enum { EXIT_NOT_STARTED = 3 };
// The process the after-unzip command started when the image waits for it
// (at the program's end), or none.
extern void *StartedProcess;

// Direct mode returns the start result (above 31: started) and shows
// nothing.  Shell mode returns the shell's result (above 32) or 0 after a
// failure it has reported in a box.
uintptr_t RunCommand(const char *command, const char *params, uintptr_t *result);

// Splits a shell-mode command into the folder the shell looks in and the
// file it looks for (a pointer into command).
const char *SplitCommand(const char *command, char *folder, uint32_t size);

// Forms the archiver's command line in place from its registered open
// command (at most PATH_CHARS bytes); the buffer holds
// ARCHIVER_LINE_SIZE bytes.
void FormArchiverCommand(char *line);

// True when the full archiver was started; false after message 27 or a
// failed start.
bool LaunchArchiver();

#endif
