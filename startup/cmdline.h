// The command line's options and the default unzip folder.
//
//   -info            show the information text and end
//   -AUTO [folder]   unzip at once (into folder when one follows) and close
//   -NOAUTO          wait for the user even when the image asks for AUTO
// "/" works as well as "-"; AUTO and NOAUTO in any mix of capitals; -info
// where it begins a word.
#ifndef OSTREL_STARTUP_CMDLINE_H
#define OSTREL_STARTUP_CMDLINE_H

extern bool AutoMode;
// Set when the folder after AUTO did not fit: the folder then stays empty.
extern bool AutoFolderTooLong;

// The part of the full command line after the program name.
const char *CommandLineTail(const char *line);
bool TailAsksForInfo(const char *tail);
void ParseCommandLine(char *tail);
bool DefaultUnzipFolder(char *folder);
bool HasUnsupportedChars(const char *text);

#endif
