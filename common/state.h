// The process-wide state every layer shares: the text buffers, the image and
// output handles, the current entry and the run's progress.
//
// This is data only.  Who fills each value is said beside it; the code that
// works on it lives in the layer that owns that work (start-up makes the
// blocks, the walker reads the entries, the dialog sets the window), and the
// layers below read it here without reaching up.
#ifndef OSTREL_COMMON_STATE_H
#define OSTREL_COMMON_STATE_H

#include <stdint.h>

#include "platform/platform.h"

// A path as the ANSI calls take it, and a buffer for any path of the run:
// the wide calls take 32,767 characters, the engine as many bytes of its
// UTF-8.
#define PATH_CHARS 260u
#define PATH_SIZE 32768u
// The header strings' bounds, bytes of the ANSI page with the NUL; read
// into the run's UTF-8 they take up to three bytes for each.
#define UTF8_ROOM(size) (3u * (size) - 2u)
#define CAPTION_SIZE 65u
#define INFO_SIZE 512u
#define STARTUP_MESSAGE_SIZE 514u
#define COMMAND_SIZE 257u

// Made by start-up from the image and its header strings.
extern char ArchivePath[PATH_SIZE];
extern PlatFile ArchiveFile;  // the image, or the current disk's file of a set
extern char UnzipFolder[PATH_SIZE];
// Each has room for UTF8_ROOM of its bound.
extern char *CaptionText;       // CAPTION_SIZE
extern char *InfoText;          // INFO_SIZE
extern char *StartupMessage;    // STARTUP_MESSAGE_SIZE, only for a non-empty header string 3
extern char *PostUnzipCommand;  // COMMAND_SIZE each
extern char *PostUnzipParams;
extern bool Spanned;
extern bool SpannedExeParts;
extern HCURSOR WaitCursor;
extern HCURSOR ArrowCursor;
extern bool DbcsCodePage;
extern HFONT DbcsFont;
extern bool ShellAvailable;
extern void *ShellBrowseForFolder;
extern void *ShellGetMalloc;
extern void *ShellGetPathFromIDList;

// The command line's and the dialog's choices.
extern bool AutoMode;
// Set when the folder after AUTO did not fit: the folder then stays empty.
extern bool AutoFolderTooLong;
extern bool OverwriteAll;
// No box, dialog or window is shown.
extern bool Silent;

// The dialog, as a run sees it: the owner of every box (none until the main
// dialog exists) and whether the Meter has replaced the status line.
extern HWND MainWindow;
extern bool MeterVisible;

// The 26 bytes after a local header signature.  CompressedSize counts down
// as the entry's data is read, so it always holds the bytes not yet read.
struct LocalFileHeader {
  uint16_t VersionNeeded;
  uint16_t Flags;
  uint16_t Method;
  uint16_t Time;
  uint16_t Date;
  uint32_t Crc;
  uint32_t CompressedSize;
  uint32_t UncompressedSize;
  uint16_t NameLength;
  uint16_t ExtraLength;
};

// The current entry, as the walker reads it.
extern LocalFileHeader LocalHeader;
extern bool EntryEncrypted;
extern bool EntryHasDescriptor;
extern char EntryPath[PATH_SIZE];
extern char EntryDisplayPath[PATH_SIZE];
extern PlatFile OutputFile;

// The run.
extern bool RunInProgress;
extern uint32_t FilesUnzipped;
extern uint32_t BytesDone;
extern uint32_t ProgressMark;

#endif
