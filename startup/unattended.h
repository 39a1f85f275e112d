// Unattended runs: the end of a run that started a program (waiting for
// it), and the temporary folder of an installer image.  The command line's
// words for them: startup/cmdline.h.
//
// An image made with the temporary-folder flag unzips into a folder that
// start-up makes new under the default unzip folder's place (TMP, TEMP or
// the Windows folder's TEMP), named "ostrel" and eight hex digits, and
// removes it with everything in it when the program ends: it is ours alone,
// since creating it is what picked the name.  Links inside it (symbolic
// links, junctions), whether the archive or the started program made them,
// are removed themselves and never followed, so nothing outside the folder
// is touched.  A folder that cannot be removed is reported in the log; the
// exit code stays.
#ifndef OSTREL_STARTUP_UNATTENDED_H
#define OSTREL_STARTUP_UNATTENDED_H

#include <stdint.h>

#include "common/state.h"

// The folder made for this run, empty when none.
extern char TempFolder[PATH_SIZE];

// Makes TempFolder and takes it as UnzipFolder; a fatal report when no
// folder can be made.
void MakeTempFolder();
// Removes the folder at path (a PATH_SIZE buffer, the same again on return)
// and everything in it, following no link; false when anything stayed.
bool RemoveFolderTree(char *path);
// After the dialog or the silent run: waits for the started program when
// the image asks for it (its exit code then replaces `code`), removes the
// temporary folder, writes the report's last line.  Returns the exit code.
int FinishRun(int code);

#endif
