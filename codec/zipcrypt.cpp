// The password held for the run.  See zipcrypt.h; the cipher itself is in
// zipcipher.cpp, the check of each entry's header in extract/walker.cpp.
#include "codec/zipcrypt.h"

#include "platform/platform.h"
#include "platform/text.h"

char *Password;

void ForgetPassword() {
  if (Password) {
    WipeBytes(Password, TextLength(Password));
    Plat.Free(Password);
    Password = nullptr;
  }
  // The keys after a password decrypt any entry made with it.
  WipeBytes(CipherKeys, sizeof CipherKeys);
}
