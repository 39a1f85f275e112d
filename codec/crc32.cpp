// CRC-32, table driven.
//
// `CrcTable` is the classic one-byte table.  `UpdateCrc` runs over every
// output byte of an extraction, so it goes faster in two ways that compute
// the same function as the byte-at-a-time loop:
//
// - "Slicing by eight": seven more tables, where CrcSlice[k][i] is the
//   register change of byte i followed by k + 1 zero bytes, fold eight input
//   bytes with eight independent lookups instead of a chain of eight.
// - Four lanes: a 2048-byte block (the pipeline's block) is taken as four
//   quarters of 512 bytes, whose registers run side by side so that the
//   processor overlaps their lookups.  The register update is linear over
//   GF(2), so the register after A followed by B is Shift(rA, |B|) ^ rB, where
//   rB is B's register started from 0 and Shift(r, n) is r run through n zero
//   bytes.  ZeroShift holds Shift(., 512) a byte of the register at a time.
//   What is left after the last whole 2 KiB (the end of a file) takes the
//   one-byte table.
//
// On x86-64, when the processor has a carry-less multiply (checked at run
// time; every such processor of the last fifteen years has it), longer
// pieces are folded instead: four 16-byte lanes, each multiplied forward by
// x^512 modulo the polynomial and added to the lanes 64 bytes on, then the
// four folded into one by x^128.  What is left is 16 bytes whose register,
// started from 0, is the register of everything folded into them; the
// tables finish from there.  The constants are x^(n+32) and x^(n-32) modulo
// the polynomial for n = 512 and 128, bit-reflected and shifted left by one
// as the reflected multiply wants them.
#include "codec/crc32.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <emmintrin.h>
#include <wmmintrin.h>
#endif

uint32_t CrcTable[256];
uint32_t CrcRegister;
bool CrcCarryless;

// CrcSlice[0] is CrcTable itself; only the seven extra tables are kept here.
static uint32_t CrcSlice[7][256];
static uint32_t ZeroShift[4][256];

static const uint32_t kLane = 512;

static uint32_t ShiftThroughZeros(uint32_t r, uint32_t count) {
  while (count--) r = (r >> 8) ^ CrcTable[r & 0xFF];
  return r;
}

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
#if defined(__x86_64__)
  unsigned a, b, c, d;
  CrcCarryless = __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL);
#endif
  // Shift is linear: shift each register bit once, then combine by bits.
  uint32_t unit[32];
  for (int bit = 0; bit < 32; bit++) unit[bit] = ShiftThroughZeros(1u << bit, kLane);
  for (int k = 0; k < 4; k++) {
    for (uint32_t b = 0; b < 256; b++) {
      uint32_t r = 0;
      for (int bit = 0; bit < 8; bit++)
        if (b & (1u << bit)) r ^= unit[8 * k + bit];
      ZeroShift[k][b] = r;
    }
  }
}

// At the i686 stub's size flags GCC would call these two for every eight
// bytes, with the lanes' registers saved around each call: inlined, the
// table path runs about twice as fast there, for 250 bytes of code.  The
// other builds inline them anyway.
#define CRC_INLINE __attribute__((always_inline)) static inline

CRC_INLINE uint32_t Load32(const uint8_t *p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Folds eight bytes at p into the register c.
CRC_INLINE uint32_t Step8(uint32_t c, const uint8_t *p) {
  uint32_t lo = c ^ Load32(p);  // the register absorbs the first four bytes
  uint32_t hi = Load32(p + 4);
  return CrcSlice[6][lo & 0xFF] ^ CrcSlice[5][(lo >> 8) & 0xFF] ^ CrcSlice[4][(lo >> 16) & 0xFF] ^
         CrcSlice[3][lo >> 24] ^ CrcSlice[2][hi & 0xFF] ^ CrcSlice[1][(hi >> 8) & 0xFF] ^
         CrcSlice[0][(hi >> 16) & 0xFF] ^ CrcTable[hi >> 24];
}

static inline uint32_t Shift512(uint32_t r) {
  return ZeroShift[0][r & 0xFF] ^ ZeroShift[1][(r >> 8) & 0xFF] ^ ZeroShift[2][(r >> 16) & 0xFF] ^
         ZeroShift[3][r >> 24];
}

#if defined(__x86_64__)
__attribute__((target("pclmul"))) static inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)),
                       next);
}

static inline __m128i Load128(const uint8_t *p) { return _mm_loadu_si128((const __m128i *)p); }

// Folds the whole 64-byte blocks of data (at least one) into the register c.
__attribute__((target("pclmul"))) static uint32_t FoldBlocks(uint32_t c, const uint8_t *data,
                                                            uint32_t blocks) {
  const __m128i by512 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i by128 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  __m128i x0 = _mm_xor_si128(Load128(data), _mm_cvtsi32_si128((int)c));
  __m128i x1 = Load128(data + 16), x2 = Load128(data + 32), x3 = Load128(data + 48);
  while (--blocks) {
    data += 64;
    x0 = Fold(x0, by512, Load128(data));
    x1 = Fold(x1, by512, Load128(data + 16));
    x2 = Fold(x2, by512, Load128(data + 32));
    x3 = Fold(x3, by512, Load128(data + 48));
  }
  __m128i x = Fold(Fold(Fold(x0, by128, x1), by128, x2), by128, x3);
  uint8_t rest[16];
  _mm_storeu_si128((__m128i *)rest, x);
  return Step8(Step8(0, rest), rest + 8);
}
#endif

void UpdateCrc(const uint8_t *data, uint32_t length) {
  uint32_t c = CrcRegister;
#if defined(__x86_64__)
  if (CrcCarryless && length >= 64) {
    c = FoldBlocks(c, data, length / 64);
    data += length & ~63u;
    length &= 63;
  }
#endif
  while (length >= 4 * kLane) {
    uint32_t c1 = 0, c2 = 0, c3 = 0;
    for (uint32_t i = 0; i < kLane; i += 8) {
      c = Step8(c, data + i);
      c1 = Step8(c1, data + kLane + i);
      c2 = Step8(c2, data + 2 * kLane + i);
      c3 = Step8(c3, data + 3 * kLane + i);
    }
    c = Shift512(Shift512(Shift512(c) ^ c1) ^ c2) ^ c3;
    data += 4 * kLane;
    length -= 4 * kLane;
  }
  while (length--) c = (c >> 8) ^ CrcTable[(c ^ *data++) & 0xFF];
  CrcRegister = c;
}
