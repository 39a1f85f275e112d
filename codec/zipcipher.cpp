// The traditional ZIP cipher.  See zipcrypt.h.  It needs nothing but
// CrcTable, so the building tool encrypts with the same code.
#include "codec/crc32.h"
#include "codec/zipcrypt.h"

uint32_t CipherKeys[3];

void WipeBytes(void *block, uint32_t count) {
  volatile uint8_t *p = (volatile uint8_t *)block;
  while (count--) *p++ = 0;
}

void UpdateKeys(uint8_t plain) {
  CipherKeys[0] = (CipherKeys[0] >> 8) ^ CrcTable[(CipherKeys[0] ^ plain) & 0xFF];
  CipherKeys[1] = (CipherKeys[1] + (CipherKeys[0] & 0xFF)) * 134775813u + 1;
  CipherKeys[2] = (CipherKeys[2] >> 8) ^ CrcTable[(CipherKeys[2] ^ (CipherKeys[1] >> 24)) & 0xFF];
}

uint8_t DecryptByte() {
  uint32_t t = (CipherKeys[2] | 2) & 0xFFFF;
  return (uint8_t)((t * (t ^ 1)) >> 8);
}

void InitKeys(const char *password) {
  CipherKeys[0] = 0x12345678u;
  CipherKeys[1] = 0x23456789u;
  CipherKeys[2] = 0x34567890u;
  for (const uint8_t *p = (const uint8_t *)password; *p; p++) UpdateKeys(*p);
}

// The same steps as DecryptByte and UpdateKeys, with the keys held in
// registers: this runs once for every byte of an encrypted entry.
void DecryptBytes(uint8_t *data, uint32_t count) {
  uint32_t k0 = CipherKeys[0], k1 = CipherKeys[1], k2 = CipherKeys[2];
  for (uint8_t *end = data + count; data != end; data++) {
    uint32_t t = (k2 | 2) & 0xFFFF;
    uint8_t plain = (uint8_t)(*data ^ (uint8_t)((t * (t ^ 1)) >> 8));
    *data = plain;
    k0 = (k0 >> 8) ^ CrcTable[(k0 ^ plain) & 0xFF];
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = (k2 >> 8) ^ CrcTable[(k2 ^ (k1 >> 24)) & 0xFF];
  }
  CipherKeys[0] = k0;
  CipherKeys[1] = k1;
  CipherKeys[2] = k2;
}

