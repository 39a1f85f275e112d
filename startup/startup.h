// Start-up state shared by every part, and the preparation of the image.
#ifndef OSTREL_STARTUP_STARTUP_H
#define OSTREL_STARTUP_STARTUP_H

#include <stdint.h>

#include "platform/platform.h"

#define PATH_CHARS 260u
#define PATH_SIZE 261u
#define CAPTION_SIZE 65u
#define INFO_SIZE 512u
#define STARTUP_MESSAGE_SIZE 514u

extern char ArchivePath[PATH_SIZE];
extern PlatFile ArchiveFile;
extern char UnzipFolder[PATH_SIZE];
extern char *CaptionText;     // 65 bytes
extern char *InfoText;        // 512 bytes
extern char *StartupMessage;  // 514 bytes, only for a non-empty header string 3
extern bool Spanned;
extern bool SpannedExeParts;
extern HCURSOR WaitCursor;
extern HCURSOR ArrowCursor;

// Allocates the fixed text blocks that start-up makes before anything can
// fail.  A failed allocation is not looked for.
void AllocStartupBlocks();
void FreeStartupBlocks();
void LoadCursors();
void AllocPipelineBuffers();
void FreePipelineBuffers();
void LongNameOfPath(char *path);
// Makes the folder that holds the running image the current folder.
void EnterImageFolder();
// Opens, verifies and reads the running image named by ArchivePath.
void PrepareImage();

// Runs one start-up step under the start-up recovery point: true when it
// returned, false when it ended in AbortRun.
bool RunGuarded(void (*step)());

// Start-up state for the dialogs.
extern bool DbcsCodePage;
extern HFONT DbcsFont;
extern bool ShellAvailable;
extern void *ShellBrowseForFolder;
extern void *ShellGetMalloc;
extern void *ShellGetPathFromIDList;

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
