// The password dialog, shown before every run while the archive is known to
// be encrypted.  The text accepted becomes Password (codec/zipcrypt.h); the
// check against the archive comes later, per entry, inside the run.
#ifndef OSTREL_UI_PASSWORD_H
#define OSTREL_UI_PASSWORD_H

#include "platform/wintypes.h"

enum {
  IDC_PWD_PROMPT = 401,
  IDC_PASSWORD = 402,
};

// The edit is read with room for 254 characters and the NUL.
#define PASSWORD_READ_SIZE 255u
// The inflated template and the dialog manager's copy of it.
#define PASSWORD_TEMPLATE_BUFFER 600u

// Set when the command line gave the password: the dialog is not shown.
extern bool PasswordGiven;
// Keeps the first n bytes of text as Password (the dialog gives at most
// PASSWORD_READ_SIZE - 1, the command line more), replacing the one held;
// false, with none held, when its block cannot be had.  An empty text is
// not kept.
bool KeepPassword(const char *text, uint32_t n);

// True when unzipping may go on: no password needed, OK pressed, or a dialog
// that could not be made (the run then goes on with the password held
// before); false after Cancel or when the template's block cannot be had.
bool RunPasswordDialog(HWND owner);
INT_PTR CALLBACK PasswordDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

#endif
