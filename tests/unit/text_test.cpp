#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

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

// Strict UTF-8: the one shortest form of a scalar value, or nothing.  An
// overlong "/" or "." must never decode as one.
TEST(Utf8Decode, TakesOnlyShortestFormsOfScalarValues) {
  struct Row {
    const char *bytes;
    uint32_t length, codePoint;  // length 0: refused
  } rows[] = {
      {"a", 1, 'a'},
      {"\xC3\xA9", 2, 0xE9},
      {"\xD0\x9F", 2, 0x41F},
      {"\xE2\x82\xAC", 3, 0x20AC},
      {"\xEF\xBC\xBC", 3, 0xFF3C},
      {"\xED\x9F\xBF", 3, 0xD7FF},
      {"\xEE\x80\x80", 3, 0xE000},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\xC0\xAF", 0, 0},          // "/" overlong in two bytes
      {"\xC1\x9C", 0, 0},          // "\" overlong
      {"\xE0\x80\xAE", 0, 0},      // "." overlong in three
      {"\xF0\x80\x80\xAF", 0, 0},  // "/" overlong in four
      {"\xE0\x9F\xBF", 0, 0},      // U+07FF overlong
      {"\xF0\x8F\xBF\xBF", 0, 0},  // U+FFFF overlong
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xED\xBF\xBF", 0, 0},
      {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},
      {"\x80", 0, 0},              // a stray continuation byte
      {"\xC3", 0, 0},              // cut short
      {"\xE2\x82", 0, 0},
      {"\xC3\x41", 0, 0},          // a continuation that is none
      {"\xFF", 0, 0},
  };
  for (const Row &row : rows) {
    uint32_t c = 0xDEAD;
    uint32_t n = Utf8Decode((const uint8_t *)row.bytes, (uint32_t)strlen(row.bytes), &c);
    EXPECT_EQ(n, row.length) << row.bytes;
    if (row.length) {
      EXPECT_EQ(c, row.codePoint) << row.bytes;
    }
  }
}

TEST(Utf8ToUtf16, PairsAboveTheBasicPlaneAndRefusesWhatIsNoText) {
  uint16_t out[8];
  EXPECT_EQ(Utf8ToUtf16("a\xF0\x9F\x98\x80", 5, out, 8), 3u);
  EXPECT_EQ(out[0], 'a');
  EXPECT_EQ(out[1], 0xD83D);
  EXPECT_EQ(out[2], 0xDE00);
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(Utf8ToUtf16("a\0b", 3, out, 8), 0u);      // a NUL inside
  EXPECT_EQ(Utf8ToUtf16("a\xC0\xAF", 3, out, 8), 0u);  // not UTF-8
  EXPECT_EQ(Utf8ToUtf16("abcd", 4, out, 4), 0u);       // no room for the NUL
  EXPECT_EQ(Utf8ToUtf16("abc", 3, out, 4), 3u);
}

TEST(Utf16ToUtf8, IsTheInverseAndRefusesAHalfPair) {
  struct Row {
    std::vector<uint16_t> units;
    const char *utf8;  // nullptr: refused
  } rows[] = {
      {{0}, ""},
      {{'a', 0xE9, 0x0416, 0x65E5, 0xD83D, 0xDE00, 0}, "a\xC3\xA9\xD0\x96\xE6\x97\xA5\xF0\x9F\x98\x80"},
      {{0xFF3C, 0}, "\xEF\xBC\xBC"},
      {{'a', 0xD83D, 0}, nullptr},  // a high half at the end
      {{0xDE00, 'a', 0}, nullptr},  // a low half alone
      {{0xD83D, 'a', 0}, nullptr},  // a high half before no low one
  };
  for (const Row &row : rows) {
    char out[32];
    uint32_t n = Utf16ToUtf8(row.units.data(), out, sizeof out);
    if (!row.utf8) {
      EXPECT_EQ(n, sizeof out);
      continue;
    }
    EXPECT_EQ(std::string(out, n), row.utf8);
    uint16_t back[16];
    if (n) {
      EXPECT_EQ(Utf8ToUtf16(out, n, back, 16), row.units.size() - 1);
    }
  }
  char small[4];
  uint16_t emoji[] = {0xD83D, 0xDE00, 0};
  EXPECT_EQ(Utf16ToUtf8(emoji, small, sizeof small), sizeof small);  // 4 bytes and the NUL
}

}  // namespace
