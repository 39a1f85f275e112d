// Spanned sets: the disk prompt and the label reader.
//
// ArchiveFile is closed while a prompt is up, so the disk can be changed;
// every prompt reads the label afresh, since the disk may have changed since
// the last look.
#include "extract/spanned.h"

#include "common/abort.h"
#include "common/report.h"
#include "common/state.h"
#include "common/paths.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/messages.h"

uint16_t CurrentDisk = 1;

static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A label of the set: "PKBACK#" (exact case), then, after its first space or
// period, the first run of decimal digits.  A label without such a run, or
// with a number too large for a disk, belongs to no disk of a set.
uint16_t ReadDiskNumber(const char *drive) {
  char root[4] = {drive[0], ':', '\\', 0};
  char label[32];
  ByteFill(label, 0, sizeof label);
  if (!Plat.VolumeLabel(root, label, sizeof label)) return NO_DISK;
  label[sizeof label - 1] = 0;
  if (!BytesEqual(label, "PKBACK#", 7)) return NO_DISK;
  const char *p = label + 7;
  while (*p && *p != ' ' && *p != '.') p++;
  while (*p && !IsDigit(*p)) p++;
  if (!*p) return NO_DISK;
  uint32_t number = 0;
  for (; IsDigit(*p); p++) {
    number = number * 10 + (uint32_t)(*p - '0');
    if (number >= NO_DISK) return NO_DISK;
  }
  return (uint16_t)number;
}

bool DiskFileName(char *buffer, uint32_t size, bool exe) {
  if (!TextCopy(buffer, size, ArchivePath)) return false;
  // Only the file name's own extension is replaced: a "." in a folder's name
  // must not cut the path short.
  char *name = BaseName(buffer);
  char *dot = nullptr;
  for (char *p = name; *p; p++)
    if (*p == '.') dot = p;
  if (dot) *dot = 0;
  return TextAppend(buffer, size, exe ? ".EXE" : ".ZIP");
}

// Message 4 until the drive holds a label of the set or the user accepts
// the drive as it is; anything but Retry or Ignore ends the run.
static uint16_t AskForLabelledDisk(const char *drive, uint16_t number) {
  uint16_t d = ReadDiskNumber(drive);
  while (d == NO_DISK) {
    FormatText(MessageBuffer, MESSAGE_BUFFER_SIZE, GetMessageText(MSG_WRONG_DISK), number);
    int answer = ShowBox(MessageBuffer, MainCaption, MB_ABORTRETRYIGNORE | MB_ICONQUESTION);
    if (answer == IDIGNORE) d = number;
    else if (answer == IDRETRY) d = ReadDiskNumber(drive);
    else AbortRun(ABORT_ERROR);
  }
  return d;
}

void PromptForDisk(uint16_t number, bool exe) {
  if (ArchiveFile != NO_FILE) Plat.Close(ArchiveFile);
  ArchiveFile = NO_FILE;
  const char drive[3] = {ArchivePath[0], ':', 0};
  for (;;) {
    CurrentDisk = AskForLabelledDisk(drive, number);
    if (CurrentDisk == number) break;
    FormatText(MessageBuffer, MESSAGE_BUFFER_SIZE, GetMessageText(MSG_INSERT_DISK), number, drive);
    if (!AskOkCancel(MessageBuffer)) AbortRun(ABORT_ERROR);
  }
  // Room for the extension after a path of full length.
  static char path[PATH_SIZE + 4];
  if (!DiskFileName(path, sizeof path, exe)) ReportHeaderCorrupt();
  ArchiveFile = Plat.OpenRead(path, SHARE_DENY_WRITE);
  if (ArchiveFile == NO_FILE) ReportHeaderCorrupt();
}
