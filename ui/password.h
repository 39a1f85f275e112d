// The password dialog, shown before a run over an encrypted archive.
#ifndef OSTREL_UI_PASSWORD_H
#define OSTREL_UI_PASSWORD_H

#include "platform/wintypes.h"

// True when unzipping may go on.
bool RunPasswordDialog(HWND owner);

#endif
