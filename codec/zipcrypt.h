// Traditional ZIP encryption: the cipher and the password held for it (the
// check of each entry's header is the walker's: extract/walker.h).
//
// An encrypted entry (general-purpose bit 0) begins with a 12-byte header
// whose last byte, once decrypted, must equal the high byte of the CRC-32
// (or of the DOS time, when the entry's CRC comes after the data in a
// descriptor): a wrong password is thus caught with a chance of 255 in 256;
// the one in 256 that passes decrypts to other bytes and fails the entry's
// CRC verdict.  The keys are set afresh from the password for every entry
// and then advance with every plain byte, across all refills of the entry.
//
// This is the old cipher of the format, for reading what others wrote; it is
// not strong encryption and this module does not pretend to offer any.
#ifndef OSTREL_CODEC_ZIPCRYPT_H
#define OSTREL_CODEC_ZIPCRYPT_H

#include <stdint.h>

#define ENCRYPTION_HEADER_SIZE 12u

// key0, key1, key2.
extern uint32_t CipherKeys[3];

// The accepted password (the dialog's bytes as typed, ANSI), or none.
// Owned by the password dialog; ForgetPassword overwrites it before it is
// freed, so the text never lingers in freed memory.
extern char *Password;
void ForgetPassword();

void InitKeys(const char *password);
void UpdateKeys(uint8_t plain);
uint8_t DecryptByte();
// Decrypts count bytes in place, continuing the current key state.
void DecryptBytes(uint8_t *data, uint32_t count);
// What the last plain byte of an entry's encryption header must be: the
// CRC's high byte, or the DOS time's when the CRC comes only after the data
// (the entry has a descriptor).
uint8_t EncryptionCheckByte(bool hasDescriptor, uint32_t crc, uint16_t dosTime);
// Overwrites a block through a volatile pointer, so that clearing a secret
// is never optimised away as a dead store.
void WipeBytes(void *block, uint32_t count);

#endif
