// The shared state's storage; see state.h.
#include "common/state.h"

char ArchivePath[PATH_SIZE];
// Holds NO_FILE until start-up opens the image; ReadEntryExtras and the listing check read and
// seek through it.
PlatFile ArchiveFile = NO_FILE;
char UnzipFolder[PATH_SIZE];
char *CaptionText;
char *InfoText;
char *StartupMessage;
char *PostUnzipCommand;
char *PostUnzipParams;
bool Spanned;
bool SpannedExeParts;
HCURSOR WaitCursor;
HCURSOR ArrowCursor;
bool DbcsCodePage;
HFONT DbcsFont;
bool ShellAvailable;
void *ShellBrowseForFolder;
void *ShellGetMalloc;
void *ShellGetPathFromIDList;

bool AutoMode;
bool AutoFolderTooLong;
bool OverwriteAll;
bool Silent;

HWND MainWindow;
bool MeterVisible;

LocalFileHeader LocalHeader;
bool EntryEncrypted;
bool EntryHasDescriptor;
char EntryPath[PATH_SIZE];
char EntryDisplayPath[PATH_SIZE];
// Starts as NO_FILE: CreateOutputFile creates a file only while it is NO_FILE, so one
// ConfirmOverwrite already created is kept, and CloseOutputFile sets NO_FILE again.
PlatFile OutputFile = NO_FILE;

bool RunInProgress;
uint32_t FilesUnzipped;
uint32_t BytesDone;
uint32_t ProgressMark;
