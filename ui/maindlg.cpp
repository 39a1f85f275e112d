// The main dialog.  Not built yet: start-up ends where the dialog would
// take over.
#include "ui/maindlg.h"

#include "extract/abort.h"

int RunMainDialog() { return RUN_COMPLETED; }
