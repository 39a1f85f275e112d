// CRC-32, table driven, eight bytes a step.
//
// `CrcTable` is the classic one-byte table.  `UpdateCrc` runs over every
// output byte of an extraction, so it uses "slicing by eight": seven more
// tables, where CrcSlice[k][i] is the register change of byte i followed by
// k zero bytes, let one step fold eight input bytes with eight independent
// lookups instead of a chain of eight dependent ones.  The result is the same
// function as the byte-at-a-time loop, which still handles the head and tail
// of each piece.
#include "codec/crc32.h"

uint32_t CrcTable[256];
uint32_t CrcRegister;

// CrcSlice[0] is CrcTable itself; only the seven extra tables are kept here.
static uint32_t CrcSlice[7][256];

void MakeCrcTable() {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t r = 0;
    for (uint32_t k = 0; k < 8; k++) {
      uint32_t bit = (i >> k) & 1;
      r = ((r ^ bit) & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    }
    CrcTable[i] = r;
  }
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t r = CrcTable[i];
    for (int k = 0; k < 7; k++) {
      r = (r >> 8) ^ CrcTable[r & 0xFF];
      CrcSlice[k][i] = r;
    }
  }
}

static inline uint32_t Load32(const uint8_t *p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

void UpdateCrc(const uint8_t *data, uint32_t length) {
  uint32_t c = CrcRegister;
  while (length >= 8) {
    // The register absorbs the first four bytes; the next four only shift in.
    uint32_t lo = c ^ Load32(data);
    uint32_t hi = Load32(data + 4);
    c = CrcSlice[6][lo & 0xFF] ^ CrcSlice[5][(lo >> 8) & 0xFF] ^ CrcSlice[4][(lo >> 16) & 0xFF] ^
        CrcSlice[3][lo >> 24] ^ CrcSlice[2][hi & 0xFF] ^ CrcSlice[1][(hi >> 8) & 0xFF] ^
        CrcSlice[0][(hi >> 16) & 0xFF] ^ CrcTable[hi >> 24];
    data += 8;
    length -= 8;
  }
  while (length--) c = (c >> 8) ^ CrcTable[(c ^ *data++) & 0xFF];
  CrcRegister = c;
}
