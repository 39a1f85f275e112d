// The Browse button: the unzip folder picked in the shell's folder picker.
#ifndef OSTREL_UI_BROWSE_H
#define OSTREL_UI_BROWSE_H

#include "platform/wintypes.h"

// The dialog has Browse only when start-up bound all three of the picker's
// entry points (ShellBrowseForFolder, ShellGetMalloc,
// ShellGetPathFromIDList) and the shell is new enough to have it.

// Shows the picker over the dialog; a chosen file-system folder goes into
// UnzipFolder and the folder field.  Cancelling changes nothing.
void BrowseForUnzipFolder(HWND dialog);

#endif
