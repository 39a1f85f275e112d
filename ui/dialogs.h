// What the system's two dialogs (the main dialog and the password dialog)
// share.
#ifndef OSTREL_UI_DIALOGS_H
#define OSTREL_UI_DIALOGS_H

#include "platform/wintypes.h"

// The DBCS font to one control (when present).
void ForwardDbcsFont(HWND window, int id);
// The window centred on the screen, its size and activation unchanged.
void CentreOnScreen(HWND window);

#endif
