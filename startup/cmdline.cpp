// The command line's options.
//
// Texts that do not fit their 260 characters are never cut into another
// folder: a folder after AUTO that does not fit leaves the folder empty,
// also after the dialog's initialisation, which would otherwise fill in the
// default folder (ui/unzipfolder.cpp): Unzip then answers that no folder was
// given, instead of unzipping somewhere the user did not name.
#include "startup/cmdline.h"

#include "common/state.h"
#include "platform/text.h"
#include "resources/messages.h"

// The program name ends at the closing quote when it is quoted, else at the
// first blank; the search starts at the second character either way, and a
// name without its end gives an empty tail.
const char *CommandLineTail(const char *line) {
  if (!line[0]) return line;
  char end = line[0] == '"' ? '"' : ' ';
  const char *p = line + 1;
  while (*p && *p != end) p++;
  return *p ? p + 1 : p;
}

// "-info" counts only where it begins a word (at the start of the tail or
// after a blank or a double quote), so that a folder such as
// "C:\my-information" after AUTO does not end the program.
bool TailAsksForInfo(const char *tail) {
  for (const char *p = tail; *p; p++) {
    bool wordStart = p == tail || p[-1] == ' ' || p[-1] == '"';
    if (wordStart && BytesEqual(p, "-info", 5)) return true;
  }
  return false;
}

// A text that does not fit is taken as empty: cut, it would name another
// folder or file, or be another password.
const char *TakeText(const char *p, char *to, uint32_t size, bool word, bool *tooLong) {
  bool quoted = *p == '"';
  if (quoted) p++;
  char end = quoted ? '"' : word ? ' ' : 0;
  uint32_t n = 0;
  for (; *p && *p != end; p++) {
    if (n + 1 < size) to[n] = *p;
    n++;
  }
  *tooLong = n >= size;
  to[*tooLong ? 0 : n] = 0;
  return quoted && *p ? p + 1 : p;
}

// The folder after AUTO: quoted (up to the closing quote, if any) or the
// rest of the tail as it stands.
void TakeAutoFolder(const char *p) {
  TakeText(p, UnzipFolder, PATH_SIZE, false, &AutoFolderTooLong);
}

void ParseCommandLine(char *tail) {
  AutoFolderTooLong = false;
  char *p = tail;
  while (*p && *p != '-' && *p != '/') p++;
  if (!*p) return;
  p++;
  const char *autoWord = GetMessageText(MSG_AUTO);
  const char *noAutoWord = GetMessageText(MSG_NOAUTO);
  uint32_t shortest = TextLength(autoWord);
  if (TextLength(p) < shortest) return;
  for (char *q = p; *q && *q != ' '; q++) *q = (char)(*q & ~0x20);
  uint32_t noLength = TextLength(noAutoWord);
  if (TextLength(p) >= noLength && BytesEqual(p, noAutoWord, noLength)) {
    AutoMode = false;
    return;
  }
  if (!BytesEqual(p, autoWord, shortest)) return;
  AutoMode = true;
  p += shortest;
  while (*p == ' ') p++;
  if (*p) TakeAutoFolder(p);
}
