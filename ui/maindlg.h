// The main dialog: the window the user works with.
#ifndef OSTREL_UI_MAINDLG_H
#define OSTREL_UI_MAINDLG_H

// Runs the main dialog modally; returns the exit code: 0 when the user
// closed it after completed runs or none, the last run's abort code when a
// run was aborted.
int RunMainDialog();

#endif
