// The words a scripted user answers message boxes with, shared by sfxrun
// and the end-to-end driver so both read the same --answer words, and the
// disk prompts such a user changes disks at.  Needs the button ids (IDOK...)
// of <windows.h> or of platform/wintypes.h.
#ifndef OSTREL_TOOLS_ANSWER_WORDS_H
#define OSTREL_TOOLS_ANSWER_WORDS_H

#include <string.h>

#include "resources/messages.h"

// The button id a word names, or 0 for a word that names none.
inline int AnswerOfWord(const char *word) {
  static const struct {
    const char *word;
    int id;
  } words[] = {{"ok", IDOK},       {"cancel", IDCANCEL}, {"yes", IDYES},     {"no", IDNO},
               {"abort", IDABORT}, {"retry", IDRETRY},   {"ignore", IDIGNORE}};
  for (const auto &w : words)
    if (strcmp(word, w.word) == 0) return w.id;
  return 0;
}

// Which disk prompt a box's text is: MSG_WRONG_DISK (the drive holds no
// disk of the set), MSG_INSERT_DISK (another disk of the set is wanted), or
// 0 for any other box.  A prompt's text is its message up to the first
// argument.
inline bool StartsWithUpToArgument(const char *text, const char *format) {
  for (; *format && *format != '%'; format++, text++)
    if (*text != *format) return false;
  return true;
}
inline int DiskPromptOf(const char *text) {
  if (StartsWithUpToArgument(text, GetMessageText(MSG_WRONG_DISK))) return MSG_WRONG_DISK;
  if (StartsWithUpToArgument(text, GetMessageText(MSG_INSERT_DISK))) return MSG_INSERT_DISK;
  return 0;
}

#endif
