// The traditional ZIP cipher.  See zipcrypt.h.  It needs nothing but
// CrcTable, so the building tool encrypts with the same code.
#include "codec/crc32.h"
#include "codec/zipcrypt.h"

uint32_t CipherKeys[3];

void WipeBytes(void *block, uint32_t count) {
  volatile uint8_t *p = (volatile uint8_t *)block;
  while (count--) *p++ = 0;
}

// One step of the keys after a plain byte, and the key stream's next byte:
// the cipher's whole definition, shared by the byte-at-a-time operations and
// the loop over a chunk.
static inline void StepKeys(uint32_t &k0, uint32_t &k1, uint32_t &k2, uint8_t plain) {
  k0 = (k0 >> 8) ^ CrcTable[(k0 ^ plain) & 0xFF];
  k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
  k2 = (k2 >> 8) ^ CrcTable[(k2 ^ (k1 >> 24)) & 0xFF];
}

static inline uint8_t StreamByte(uint32_t k2) {
  uint32_t t = (k2 | 2) & 0xFFFF;
  return (uint8_t)((t * (t ^ 1)) >> 8);
}

void UpdateKeys(uint8_t plain) { StepKeys(CipherKeys[0], CipherKeys[1], CipherKeys[2], plain); }

uint8_t DecryptByte() { return StreamByte(CipherKeys[2]); }

uint8_t EncryptionCheckByte(bool hasDescriptor, uint32_t crc, uint16_t dosTime) {
  return hasDescriptor ? (uint8_t)(dosTime >> 8) : (uint8_t)(crc >> 24);
}

void InitKeys(const char *password) {
  CipherKeys[0] = 0x12345678u;
  CipherKeys[1] = 0x23456789u;
  CipherKeys[2] = 0x34567890u;
  for (const uint8_t *p = (const uint8_t *)password; *p; p++) UpdateKeys(*p);
}

// The keys are held in locals for the loop: this runs once for every byte
// of an encrypted entry.
void DecryptBytes(uint8_t *data, uint32_t count) {
  uint32_t k0 = CipherKeys[0], k1 = CipherKeys[1], k2 = CipherKeys[2];
  for (uint8_t *end = data + count; data != end; data++) {
    uint8_t plain = (uint8_t)(*data ^ StreamByte(k2));
    *data = plain;
    StepKeys(k0, k1, k2, plain);
  }
  CipherKeys[0] = k0;
  CipherKeys[1] = k1;
  CipherKeys[2] = k2;
}

