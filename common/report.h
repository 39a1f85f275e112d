// Every message box the system shows, and the report of an unattended run.
//
// A box goes through ShowBox, which adds it to the report and, in silent
// mode, answers it without showing anything: the answer that neither waits
// nor asks again (OK; Cancel for OK/Cancel; Abort for Abort/Retry/Ignore;
// Yes for Yes/No/Cancel, the overwrite question; No for Yes/No).
//
// The report is one line per box, "<caption> | <text>" with each line feed
// of the text written as "\n", and a last line with the outcome,
// "<caption> | <n> file(s) unzipped, exit code <code>".  It goes to the file
// that "-log FILE" names (added at its end) and to the console the program
// was started from, where the system can reach it.
#ifndef OSTREL_COMMON_REPORT_H
#define OSTREL_COMMON_REPORT_H

#include "platform/wintypes.h"

// "Ostrel Self-Extractor": the caption of every box of the system's own.
// Not a built-in text: it is needed before they are loaded.
extern const char MainCaption[];

// Opens the report's file (none for an empty path) and console.  Start-up
// does so before it makes the image's folder current, so that a relative
// path is taken from where the program was started.
void OpenReport(const char *logPath);
// The box as MessageBox shows it, owned by MainWindow, unless Silent
// (common/state.h); the answer.
int ShowBox(const char *text, const char *caption, UINT style);
// A line of the report that is no box's.
void ReportLine(const char *text);
// The outcome line; the report is closed.
void CloseReport(int exitCode);

// True only when the user chooses OK.
bool AskOkCancel(const char *text);

#endif
