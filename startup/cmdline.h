// The command line's options.
//
//   -info            show the information text and end
//   -AUTO [folder]   unzip at once (into folder when one follows) and close
//   -NOAUTO          wait for the user even when the image asks for AUTO
// "/" works as well as "-"; AUTO and NOAUTO in any mix of capitals; -info
// where it begins a word.

// The words of unattended runs that may come first: startup/unattended.h.
#ifndef OSTREL_STARTUP_CMDLINE_H
#define OSTREL_STARTUP_CMDLINE_H

#include <stdint.h>

// AutoMode and AutoFolderTooLong, which these set, are shared state
// (common/state.h).

// The part of the full command line after the program name.
const char *CommandLineTail(const char *line);
bool TailAsksForInfo(const char *tail);
void ParseCommandLine(char *tail);
// Copies the text at p into `to` (size bytes): in double quotes up to the
// closing one (if any), else up to the end, or with `word` up to the next
// blank.  A text that does not fit leaves `to` empty and sets *tooLong.
// Returns the position after the text.
const char *TakeText(const char *p, char *to, uint32_t size, bool word, bool *tooLong);
// The folder after AUTO or -SILENT, from p on: into UnzipFolder.
void TakeAutoFolder(const char *p);

#endif
