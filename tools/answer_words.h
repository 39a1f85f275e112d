// The words a scripted user answers message boxes with, shared by sfxrun
// and the end-to-end driver so both read the same --answer words.  Needs the
// button ids (IDOK...) of <windows.h> or of platform/wintypes.h.
#ifndef OSTREL_TOOLS_ANSWER_WORDS_H
#define OSTREL_TOOLS_ANSWER_WORDS_H

#include <string.h>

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

#endif
