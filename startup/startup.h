// Start-up and shutdown: the process-wide state made and released (the
// state itself is common/state.h), the preparation of the image, the main
// routine.
#ifndef OSTREL_STARTUP_STARTUP_H
#define OSTREL_STARTUP_STARTUP_H

#include <stdint.h>

#include "common/state.h"

// Allocates the fixed text blocks that start-up makes before anything can
// fail.  A failed allocation is not looked for.
void AllocStartupBlocks();
void FreeStartupBlocks();
void LoadCursors();
void AllocPipelineBuffers();
void FreePipelineBuffers();
void LongNameOfPath(char *path);
// Makes the folder that holds path (a drive's root as "C:\") the current
// folder.
void EnterFolderOf(const char *path);
// Makes the folder that holds the running image the current folder.
void EnterImageFolder();
// Opens, verifies and reads the running image named by ArchivePath.
void PrepareImage();

// Runs one start-up step under the start-up recovery point: true when it
// returned, false when it ended in AbortRun.
bool RunGuarded(void (*step)());

// The steps of start-up up to the hand-over to the main dialog: make the
// process-wide state, find and verify the running image, answer "-info",
// show the start-up message and apply the command line.  Returns
// START_CONTINUE when the dialog is to follow, else the exit code (start-up
// has shown its box).
#define START_CONTINUE (-1)
int StartUp(const char *tail);
// Releases what start-up made.
void Shutdown();
// The program: start-up, the main dialog, shutdown.  Returns the exit code.
int MainRoutine(const char *tail);

#endif
