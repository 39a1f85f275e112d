// Traditional ZIP decryption.  Not built yet: no password can be given, so
// every encrypted entry is refused as one without a password.
#include "codec/zipcrypt.h"

char Password[81];

bool CheckPassword() { return false; }
