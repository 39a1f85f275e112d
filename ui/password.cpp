// The password dialog.  Not built yet: no password is asked for, so a run
// over encrypted entries reports that none was given.
#include "ui/password.h"

bool RunPasswordDialog(HWND) { return true; }
