#include <gtest/gtest.h>

#include <string>

#include "codec/crc32.h"

namespace {

uint32_t BitwiseCrc(const uint8_t *p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; i++) {
    c ^= p[i];
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

uint32_t Crc(const uint8_t *p, uint32_t n) {
  CrcRegister = 0xFFFFFFFFu;
  UpdateCrc(p, n);
  return ~CrcRegister;
}

TEST(Crc32, KnownValues) {
  MakeCrcTable();
  EXPECT_EQ(CrcTable[0], 0u);
  EXPECT_EQ(CrcTable[128], 0xEDB88320u);
  EXPECT_EQ(Crc((const uint8_t *)"123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc(nullptr, 0), 0u);
}

// The eight-bytes-a-step loop, and where the processor has it the carry-less
// folding, must be the same function as the plain one for every length and
// alignment, fed in one piece or in pieces.
void CheckAgainstBitwise() {
  static uint8_t data[10000];
  uint32_t x = 12345;
  for (uint8_t &b : data) b = (uint8_t)((x = x * 1103515245u + 12345u) >> 16);
  for (uint32_t offset = 0; offset < 16; offset++) {
    for (uint32_t length = 0; length < 200; length++)
      ASSERT_EQ(Crc(data + offset, length), BitwiseCrc(data + offset, length)) << offset << " " << length;
  }
  // Whole 2048-byte blocks take the four-lane path.
  for (uint32_t length : {2047u, 2048u, 2049u, 4096u + 13u, 9990u})
    for (uint32_t offset = 0; offset < 4; offset++)
      ASSERT_EQ(Crc(data + offset, length), BitwiseCrc(data + offset, length)) << length;
  uint32_t whole = Crc(data, sizeof data);
  for (uint32_t split : {1u, 7u, 8u, 9u, 299u, 2048u, 5000u, 9999u}) {
    CrcRegister = 0xFFFFFFFFu;
    UpdateCrc(data, split);
    UpdateCrc(data + split, sizeof data - split);
    EXPECT_EQ(~CrcRegister, whole) << split;
  }
}

TEST(Crc32, AnyLengthAlignmentAndSplitGivesTheSameValue) {
  MakeCrcTable();
  bool carryless = CrcCarryless;
  for (bool use : {false, true}) {
    if (use && !carryless) continue;
    SCOPED_TRACE(use ? "carry-less folding" : "tables");
    CrcCarryless = use;
    CheckAgainstBitwise();
  }
  CrcCarryless = carryless;
}

}  // namespace
