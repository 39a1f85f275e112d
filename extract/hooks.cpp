// The hooks' storage: empty until the user interface installs them.
#include "extract/hooks.h"

RunHooks DialogHooks;
