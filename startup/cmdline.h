// The command line's options.
//
//   -info            show the information text and end
//   -AUTO [folder]   unzip at once (into folder when one follows) and close
//   -NOAUTO          wait for the user even when the image asks for AUTO
// "/" works as well as "-"; AUTO and NOAUTO in any mix of capitals; -info
// where it begins a word.

// The words that may come first, in any order and mix of capitals, "-" or
// "/" before each:
//   -SILENT [FOLDER]  silent mode (no box, dialog or window), AUTO implied
//   -EXTRACT [FOLDER] unzip only: no command is started, an installer's
//                     temporary folder is not made
//   -PASSWORD TEXT    the password of encrypted entries (no dialog asks)
//   -LOG FILE         the report of the run is added to FILE
//   -? -HELP          the usage box, and nothing else
//   -- WORDS          the rest of the line goes after the command's
//                     parameters, as it was given
// TEXT and FILE are read as Windows programs read their arguments (double
// quotes around blanks, backslashes before a quote).  The text between the
// words that is none of their values is the folder when -SILENT or -EXTRACT
// is among them: the text up to the next word of ours, or a quoted word.
// Without them it is read as a tail of its own, so "-log x.log -auto C:\out"
// works as "-auto C:\out".  Only a tail that begins with one of the words
// is read so; in such a tail the first switch starts a word that is
// neither AUTO nor NOAUTO, which the reading of every other tail passes
// over, so no other tail changes its meaning: after "-auto" a folder named
// "-silent-copy" stays a folder.
#ifndef OSTREL_STARTUP_CMDLINE_H
#define OSTREL_STARTUP_CMDLINE_H

#include <stdint.h>

#include "common/state.h"

// AutoMode and AutoFolderTooLong, which these set, are shared state
// (common/state.h).

// The part of the full command line after the program name.
const char *CommandLineTail(const char *line);
bool TailAsksForInfo(const char *tail);
void ParseCommandLine(char *tail);
// Copies the text at p into `to` (size bytes): in double quotes up to the
// closing one (if any), else up to the end, trailing blanks dropped.  A
// text that does not fit leaves `to` empty and sets *tooLong.
void TakeText(const char *p, char *to, uint32_t size, bool *tooLong);
// Copies the word at p into `to` as Windows programs read their arguments:
// it ends at a blank outside double quotes; 2N backslashes before a quote
// give N and the quote opens or closes a quoted part, 2N+1 give N and a
// quote; "" inside a quoted part is a quote.  A word that does not fit
// leaves `to` empty and sets *tooLong.  Returns the position after it.
const char *TakeWord(const char *p, char *to, uint32_t size, bool *tooLong);
// The folder after AUTO, from p on: into UnzipFolder.
void TakeAutoFolder(const char *p);

// The password read from the command line: longer than the dialog takes,
// since a caller may pass any password the archive was made with.
#define PASSWORD_WORD_SIZE 1024u

// Set by the words: -SILENT, -EXTRACT, -? or -HELP.
extern bool SilentNamed, ExtractOnly, HelpAsked;
// The words after "--", for the command's parameters; null without.
extern const char *CommandWords;

// What the words give besides the flags above and the password.
struct StartWords {
  char log[PATH_SIZE];     // -LOG's file, empty without
  char folder[PATH_SIZE];  // the folder of -SILENT or -EXTRACT
  bool folderNamed;        // one was given (empty when it did not fit)
  bool folderTooLong;
  // The first text that is no word's value (the whole tail when it does
  // not begin with a word); unless it is the folder, it is read as a tail
  // of its own.  textLength bytes from text.
  const char *text;
  uint32_t textLength;
};
// Reads the words at the start of the tail; keeps the password
// (PasswordGiven).
void ReadUnattendedWords(const char *tail, StartWords *words);

#endif
