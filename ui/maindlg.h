// The main dialog: the window the user works with.
#ifndef OSTREL_UI_MAINDLG_H
#define OSTREL_UI_MAINDLG_H

#include "platform/wintypes.h"

extern UINT_PTR MeterTimer;

INT_PTR CALLBACK MainDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void ShowHelp();

// Runs the main dialog modally; returns the exit code: 0 when the user
// closed it after completed runs or none, the last run's abort code when a
// run was aborted.
int RunMainDialog();
// Silent mode's run, without the dialog: the same steps and exit codes.
int RunWithoutDialog();

#endif
