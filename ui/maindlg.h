// The main dialog: the window the user works with.
#ifndef OSTREL_UI_MAINDLG_H
#define OSTREL_UI_MAINDLG_H

#include "platform/wintypes.h"

#define COMMAND_SIZE 257u
extern char *PostUnzipCommand;  // COMMAND_SIZE bytes each, from the image
extern char *PostUnzipParams;
extern UINT_PTR MeterTimer;

INT_PTR CALLBACK MainDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void ShowHelp();

// Shared by the system's two dialogs: the DBCS font to one control (when
// present), and the window centred on the screen, its size and activation
// unchanged.
void ForwardDbcsFont(HWND window, int id);
void CentreOnScreen(HWND window);

// Runs the main dialog modally; returns the exit code: 0 when the user
// closed it after completed runs or none, the last run's abort code when a
// run was aborted.
int RunMainDialog();
// Silent mode's run, without the dialog: the same steps and exit codes.
int RunWithoutDialog();

#endif
