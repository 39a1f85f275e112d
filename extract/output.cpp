// Output files and folders.  Every path created or opened here is written
// with "\"; how names join folders: common/paths.h.
#include "extract/output.h"

#include "common/abort.h"
#include "common/paths.h"
#include "common/report.h"
#include "extract/hooks.h"
#include "platform/text.h"
#include "resources/messages.h"

bool PathExists(const char *path, bool *isFolder) {
  bool folder = false;
  if (!Plat.FindFile(path, &folder, nullptr, 0)) return false;
  if (folder && isFolder) *isFolder = true;
  return true;
}

bool CreateFolder(const char *path) { return Plat.CreateFolder(path); }

bool ChangeFolder(char *path) {
  uint32_t n = TextLength(path);
  const char *last = LastChar(path);
  bool cut = n > 3 && *last == '\\';
  if (cut) path[n - 1] = 0;
  bool ok = Plat.SetCurrentFolder(path);
  if (cut) path[n - 1] = '\\';
  return ok;
}

char *GetCurrentFolder(char *buffer, uint32_t size) {
  uint32_t n = Plat.GetCurrentFolder(buffer, size);
  if (n == 0 || n >= size) buffer[0] = 0;
  return buffer;
}

bool IsValidDrive(const char *path) {
  char root[4] = {path[0], ':', '\\', 0};
  UINT type = Plat.DriveType(root);
  return type != DRIVE_UNKNOWN && type != DRIVE_NO_ROOT_DIR;
}

// A composed path that does not fit its buffer is refused the way a file
// that cannot be created is: cutting it would name another file.
void ComposeOutputPath() {
  static char path[PATH_SIZE];
  const char *name = EntryPath;
  if (IsSeparator(name[0])) name++;
  if (!JoinPath(path, PATH_SIZE, UnzipFolder, name))
    ReportFatalMessage(MSG_CANNOT_CREATE_FILE, EntryDisplayPath);
  for (char *p = path; *p; p = NextChar(p))
    if (*p == '/') *p = '\\';
  TextCopy(EntryPath, PATH_SIZE, path);
}

// Where the scan for missing folders starts: past a network path's server
// and share, which are never tested or created, and past a leading
// separator.
static char *FolderScanStart(char *path) {
  char *p = path;
  if (path[0] == '\\' && path[1] == '\\') {
    p = path + 2;
    while (*p && !IsSeparator(*p)) p = NextChar(p);  // server
    if (*p) p++;
    while (*p && !IsSeparator(*p)) p = NextChar(p);  // share
  }
  if (IsSeparator(*p)) p++;
  return p;
}

// Folder memory: the deepest folder this run has made or found.  Entries come
// in folder order, so most find their whole folder here and probe nothing;
// its ancestors exist as well, so a sibling folder costs one probe.  It is
// forgotten at the start of a run, after any failure, and whenever a box
// gives the user time to change the disk behind our back; a spanned set,
// whose disks may be the output drive, keeps none.
static char KnownFolder[PATH_SIZE];

void ForgetKnownFolders() { KnownFolder[0] = 0; }

// `folder` is a prefix of a working path cut at one of its separators, as
// the scan steps through it; the bytes before the cut match the known
// folder's, so the cut stands on a character boundary of both.
static bool IsKnownFolder(const char *folder) {
  uint32_t n = TextLength(folder);
  if (n > TextLength(KnownFolder) || !BytesEqual(folder, KnownFolder, n)) return false;
  return KnownFolder[n] == 0 || KnownFolder[n] == '\\';
}

static bool IsKnownDrive(const char *path) {
  return KnownFolder[0] == path[0] && KnownFolder[1] == ':';
}

// `end` is where the scan stopped: the folder before it now exists.
static void RememberFolder(const char *work, const char *end) {
  if (Spanned || end == work) return;
  uint32_t n = (uint32_t)(end - 1 - work);
  ByteCopy(KnownFolder, work, n);
  KnownFolder[n] = 0;
}

void CreateFolders() {
  static char work[PATH_SIZE];
  if (EndsWithSeparator(EntryPath)) {
    // A folder entry: the name joins the unzip folder unchanged.
    if (!JoinPath(work, PATH_SIZE, UnzipFolder, EntryPath))
      ReportFatalMessage(MSG_CANNOT_CREATE_FOLDER, EntryDisplayPath);
  } else {
    TextCopy(work, PATH_SIZE, EntryPath);
  }
  if (work[0] && work[1] == ':' && !IsKnownDrive(work) && !IsValidDrive(work)) {
    char letter[2] = {work[0], 0};
    ReportFatalMessage(MSG_INVALID_DRIVE, letter);
  }
  char *end = BaseName(work);
  char *start = FolderScanStart(work);
  // The scan starts after a separator, if anywhere but at the beginning.
  bool afterSeparator = start > work;
  for (char *p = start; p < end; p = NextChar(p)) {
    bool separator = IsSeparator(*p);
    // An empty component (two separators in a row) names the folder before
    // it, which is already there or just made.
    bool empty = afterSeparator;
    afterSeparator = separator;
    if (!separator) continue;
    *p = 0;
    bool bareDrive = TextLength(work) == 2 && work[1] == ':';
    if (!empty && !bareDrive && !IsKnownFolder(work) && !PathExists(work) && !CreateFolder(work))
      ReportFatalMessage(MSG_CANNOT_CREATE_FOLDER, work);
    *p = '\\';
  }
  RememberFolder(work, end);
}

// A free name is taken at once with a new file, so that looking for it and
// creating it are one call: on a file system whose names are case-blind a
// name that is not there may cost a look through its whole folder (Wine's
// do), twice if asked about first.  Only where that creation fails is the
// name looked at; a failure for any other reason than the name's being
// taken fails again, and is reported, in CreateOutputFile.  An encrypted
// entry's name is only looked at: its password is checked before anything
// is created.
bool ConfirmOverwrite() {
  if (OverwriteAll) return true;
  if (!EntryEncrypted) {
    OutputFile = Plat.CreateWrite(EntryPath, LocalHeader.UncompressedSize, true);
    if (OutputFile != NO_FILE) return true;
  }
  if (!PathExists(EntryPath)) return true;
  if (MeterVisible && DialogHooks.refreshMeter) DialogHooks.refreshMeter(true);
  ForgetKnownFolders();
  TextCopy(EntryDisplayPath, PATH_SIZE, EntryPath);
  FormatText(MessageBuffer, MESSAGE_BUFFER_SIZE, GetMessageText(MSG_OVERWRITE_QUESTION),
             EntryDisplayPath);
  int answer = ShowBox(MessageBuffer, MainCaption, MB_YESNOCANCEL);
  if (answer == IDCANCEL) AbortRun(ABORT_CANCEL);
  return answer == IDYES;
}

// The mark Windows and browsers give a downloaded file, an NTFS stream of
// text lines ("[ZoneTransfer]", "ZoneId=3", where it came from).  Files
// unzipped from a marked image are as much downloads as the image, and
// Windows warns before it opens them only when they carry the mark too.
// Where the image has none, or its file system keeps no streams (FAT, the
// 95 family), nothing is written.  The mark lives in zero-filled data: it
// costs the image file nothing.
static const char kZoneStream[] = "Zone.Identifier";
static char ZoneMark[4096];
static uint32_t ZoneMarkLength;

void LoadZoneMark() {
  uint32_t n = Plat.ReadNamedStream(ArchivePath, kZoneStream, ZoneMark, sizeof ZoneMark);
  // A mark longer than the buffer keeps its whole lines: the zone comes
  // first, the addresses after it.
  if (n == sizeof ZoneMark) {
    uint32_t whole = n;
    while (whole && ZoneMark[whole - 1] != '\n') whole--;
    if (whole) n = whole;
  }
  ZoneMarkLength = n;
}

void CreateOutputFile() {
  TextCopy(EntryDisplayPath, PATH_SIZE, EntryPath);
  if (OutputFile == NO_FILE)
    OutputFile = Plat.CreateWrite(EntryPath, LocalHeader.UncompressedSize, false);
  if (OutputFile == NO_FILE) ReportFatalMessage(MSG_CANNOT_CREATE_FILE, EntryDisplayPath);
}

// Also when a run ends half-way through the file: what stays of it is as
// much from the download as the whole.
bool CloseOutputFile() {
  bool stored = Plat.Close(OutputFile);
  OutputFile = NO_FILE;
  if (ZoneMarkLength) Plat.WriteNamedStream(EntryPath, kZoneStream, ZoneMark, ZoneMarkLength);
  return stored;
}
