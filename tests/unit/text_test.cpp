#include <gtest/gtest.h>

#include <string.h>

#include "platform/text.h"

namespace {

TEST(FormatText, FillsTheFormatsTheMessagesUse) {
  struct Row {
    std::string expected;
    std::string got;
  };
  char b[64];
  FormatText(b, sizeof b, "Bad CRC %08lx (should be %08lx).", 0x1ABu, 0xCBF43926u);
  EXPECT_STREQ(b, "Bad CRC 000001ab (should be cbf43926).");
  FormatText(b, sizeof b, "%d file(s), %d, %u%%", 12, -3, 4000000000u);
  EXPECT_STREQ(b, "12 file(s), -3, 4000000000%");
  FormatText(b, sizeof b, "Drive %s is", "Q");
  EXPECT_STREQ(b, "Drive Q is");
}

TEST(FormatText, NeverWritesPastItsBuffer) {
  char b[16];
  memset(b, '#', sizeof b);
  EXPECT_FALSE(FormatText(b, 10, "%s and more", "a long text"));
  EXPECT_EQ(strlen(b), 9u);
  EXPECT_EQ(b[10], '#');
  EXPECT_TRUE(FormatText(b, 10, "%d", 123456789));
}

// Every length and alignment around the word size: the bytes copied or
// filled are exactly [at, at + n), nothing before or after changes.  A copy
// to a lower address over its own source (what the stub's memmove asks of
// it) gives the source's bytes as they were.
TEST(ByteCopy, CopiesAndFillsExactlyTheirBytesAtAnyAlignment) {
  uint8_t source[64], b[64], expected[64];
  for (int i = 0; i < 64; i++) source[i] = (uint8_t)(i * 37 + 1);
  for (uint32_t at = 0; at < 8; at++) {
    for (uint32_t n = 0; n <= 40; n++) {
      SCOPED_TRACE(testing::Message() << "at " << at << ", " << n << " bytes");
      memset(b, 0xEE, sizeof b);
      memcpy(expected, b, sizeof b);
      memcpy(expected + at, source + 8 - at % 3, n);
      ByteCopy(b + at, source + 8 - at % 3, n);
      ASSERT_EQ(memcmp(b, expected, sizeof b), 0);
      memset(expected + at, 0x5A, n);
      ByteFill(b + at, 0x5A, n);
      ASSERT_EQ(memcmp(b, expected, sizeof b), 0);
      for (uint32_t gap = 1; gap <= 9 && at + gap + n <= sizeof b; gap++) {
        memcpy(b, source, sizeof b);
        memcpy(expected, source, sizeof b);
        memmove(expected + at, expected + at + gap, n);
        ByteCopy(b + at, b + at + gap, n);
        ASSERT_EQ(memcmp(b, expected, sizeof b), 0) << "gap " << gap;
      }
    }
  }
}

TEST(TextCopy, ReportsWhatDoesNotFit) {
  char b[8];
  memset(b, '#', sizeof b);
  EXPECT_TRUE(TextCopy(b, 4, "abc"));
  EXPECT_FALSE(TextCopy(b, 4, "abcd"));
  EXPECT_STREQ(b, "abc");
  EXPECT_EQ(b[4], '#');
  EXPECT_FALSE(TextAppend(b, 4, "x"));
  EXPECT_TRUE(TextAppend(b, 8, "defg"));
  EXPECT_STREQ(b, "abcdefg");
}

}  // namespace
