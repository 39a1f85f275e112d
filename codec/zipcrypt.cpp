// The password and its check per entry.  See zipcrypt.h; the cipher
// itself is in zipcipher.cpp.
#include "codec/zipcrypt.h"

#include "extract/abort.h"
#include "extract/walker.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "startup/startup.h"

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

bool CheckEncryptionHeader(uint8_t *header) {
  InitKeys(Password);
  DecryptBytes(header, ENCRYPTION_HEADER_SIZE);
  return header[ENCRYPTION_HEADER_SIZE - 1] ==
         EncryptionCheckByte(EntryHasDescriptor, LocalHeader.Crc, LocalHeader.Time);
}

bool CheckPassword() {
  if (!Password) return false;
  // An entry too short to hold its own encryption header is damaged; taking
  // 12 from its size would wrap around and read far past the entry.
  if (LocalHeader.CompressedSize < ENCRYPTION_HEADER_SIZE) ReportReadError(14);
  uint8_t header[ENCRYPTION_HEADER_SIZE];
  if (Plat.Read(ArchiveFile, header, ENCRYPTION_HEADER_SIZE) != (int32_t)ENCRYPTION_HEADER_SIZE)
    ReportReadError(14);
  LocalHeader.CompressedSize -= ENCRYPTION_HEADER_SIZE;
  return CheckEncryptionHeader(header);
}
