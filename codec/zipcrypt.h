// Traditional ZIP encryption: the password and its check per entry.
#ifndef OSTREL_CODEC_ZIPCRYPT_H
#define OSTREL_CODEC_ZIPCRYPT_H

extern char Password[81];

// Reads the entry's 12-byte encryption header and verifies Password against
// it; false when it does not match.
bool CheckPassword();

#endif
