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
