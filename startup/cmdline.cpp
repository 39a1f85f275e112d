// The command line's options.
//
// Texts that do not fit their buffers are never cut into another
// folder: a folder after AUTO that does not fit leaves the folder empty,
// also after the dialog's initialisation, which would otherwise fill in the
// default folder (ui/unzipfolder.cpp): Unzip then answers that no folder was
// given, instead of unzipping somewhere the user did not name.
#include "startup/cmdline.h"

#include "codec/zipcrypt.h"
#include "common/state.h"
#include "platform/text.h"
#include "resources/messages.h"
#include "ui/password.h"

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
// "C:\my-information" after AUTO does not end the program; and not in the
// words after "--", which are the command's.
bool TailAsksForInfo(const char *tail) {
  for (const char *p = tail; *p && p != CommandWords; p++) {
    bool wordStart = p == tail || p[-1] == ' ' || p[-1] == '"';
    if (wordStart && BytesEqual(p, "-info", 5)) return true;
  }
  return false;
}

// A text that does not fit is taken as empty: cut, it would name another
// folder or file, or be another password.
static void Put(char *to, uint32_t size, uint32_t *n, char c) {
  if (*n + 1 < size) to[*n] = c;
  ++*n;
}

static void EndText(char *to, uint32_t size, uint32_t n, bool *tooLong) {
  *tooLong = n >= size;
  to[*tooLong ? 0 : n] = 0;
}

// Blanks at the end of a folder are what a batch file leaves behind, and
// inside a path they make a folder nobody meant.
void TakeText(const char *p, char *to, uint32_t size, bool *tooLong) {
  bool quoted = *p == '"';
  if (quoted) p++;
  uint32_t n = 0;
  for (; *p && !(quoted && *p == '"'); p++) Put(to, size, &n, *p);
  while (n && n < size && to[n - 1] == ' ') n--;
  EndText(to, size, n, tooLong);
}

// By characters: the second byte of a double-byte character may be 0x5C,
// which must not count as a backslash before a quote.
const char *TakeWord(const char *p, char *to, uint32_t size, bool *tooLong) {
  uint32_t n = 0;
  bool quoted = false;
  while (*p && (quoted || *p != ' ')) {
    if (*p == '\\') {
      uint32_t slashes = 0;
      for (; *p == '\\'; p++) slashes++;
      bool quote = *p == '"';
      for (uint32_t i = quote ? slashes / 2 : slashes; i; i--) Put(to, size, &n, '\\');
      if (quote && (slashes & 1)) Put(to, size, &n, *p++);
    } else if (*p == '"') {
      if (quoted && p[1] == '"') Put(to, size, &n, *++p);
      else quoted = !quoted;
      p++;
    } else {
      for (const char *next = NextChar(p); p < next; p++) Put(to, size, &n, *p);
    }
  }
  EndText(to, size, n, tooLong);
  return p;
}

// The folder after AUTO: quoted (up to the closing quote, if any) or the
// rest of the tail as it stands.
void TakeAutoFolder(const char *p) {
  TakeText(p, UnzipFolder, PATH_SIZE, &AutoFolderTooLong);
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

bool SilentNamed, ExtractOnly, HelpAsked;
const char *CommandWords;

namespace {

enum Word { WORD_NONE, WORD_SILENT, WORD_PASSWORD, WORD_LOG, WORD_EXTRACT, WORD_HELP, WORD_END };

// A word of ours at p, whole (a blank or the end follows it), in any mix
// of capitals; its length goes to *length.  The words are literals: they
// are read before the built-in texts are loaded, so that a damaged image is
// reported silently too.
int WordAt(const char *p, uint32_t *length) {
  if (*p != '-' && *p != '/') return WORD_NONE;
  const char *word = "SILENT\0PASSWORD\0LOG\0EXTRACT\0HELP\0?\0-\0";
  for (int id = WORD_SILENT; *word; id++) {
    uint32_t n = TextLength(word);
    if (TextEqualNoCase(p + 1, word, n) && (p[n + 1] == ' ' || !p[n + 1])) {
      if (id == WORD_HELP + 1) id = WORD_HELP;  // "?" is help too
      else if (id == WORD_HELP + 2) id = *p == '-' ? WORD_END : WORD_NONE;  // "--" only
      *length = n + 1;
      return id;
    }
    word += n + 1;
  }
  return WORD_NONE;
}

// Where the text from p ends: at the blank before the next word of ours,
// outside double quotes as TakeWord reads them, or at the end of the tail.
const char *TextEnd(const char *p) {
  bool quoted = false;
  uint32_t slashes = 0, n;
  for (; *p; p = NextChar(p)) {
    if (*p == '"' && !(slashes & 1)) quoted = !quoted;
    slashes = *p == '\\' ? slashes + 1 : 0;
    if (!quoted && *p == ' ' && WordAt(p + 1, &n)) break;
  }
  return p;
}

// The folder of -SILENT or -EXTRACT: a quoted word (anything after it up
// to the next word of ours is passed over, as it always was), else the text
// as it stands; the blanks at its end are dropped either way.
void TakeWordsFolder(StartWords *words) {
  const char *p = words->text;
  char *folder = words->folder;
  words->folderNamed = true;
  uint32_t n = words->textLength;
  if (*p == '"') {
    TakeWord(p, folder, PATH_SIZE, &words->folderTooLong);
    n = TextLength(folder);
  } else {
    words->folderTooLong = n >= PATH_SIZE;
    if (words->folderTooLong) n = 0;
    ByteCopy(folder, p, n);
  }
  while (n && folder[n - 1] == ' ') n--;
  folder[n] = 0;
}

}  // namespace

void ReadUnattendedWords(const char *tail, StartWords *words) {
  ByteFill(words, 0, sizeof *words);
  SilentNamed = ExtractOnly = HelpAsked = PasswordGiven = false;
  CommandWords = nullptr;
  const char *p = tail;
  while (*p == ' ') p++;
  uint32_t n;
  if (!WordAt(p, &n)) {
    words->text = tail;  // read as it always was
    words->textLength = TextLength(tail);
    return;
  }
  for (;;) {
    while (*p == ' ') p++;
    if (!*p) break;
    int word = WordAt(p, &n);
    if (!word) {
      const char *end = TextEnd(p);
      if (!words->text) {
        words->text = p;
        words->textLength = (uint32_t)(end - p);
      }
      p = end;
      continue;
    }
    p += n;
    while (*p == ' ') p++;
    bool tooLong;
    if (word == WORD_SILENT) {
      SilentNamed = true;
    } else if (word == WORD_EXTRACT) {
      ExtractOnly = true;
    } else if (word == WORD_HELP) {
      HelpAsked = true;
    } else if (word == WORD_LOG) {
      p = TakeWord(p, words->log, PATH_SIZE, &tooLong);
    } else if (word == WORD_PASSWORD) {
      char text[PASSWORD_WORD_SIZE];
      p = TakeWord(p, text, sizeof text, &tooLong);
      PasswordGiven = KeepPassword(text, TextLength(text));
      WipeBytes(text, sizeof text);
    } else {
      CommandWords = p;
      break;
    }
  }
  if (words->text && (SilentNamed || ExtractOnly)) TakeWordsFolder(words);
}
