// Entry names that must never reach the file system, and how the names
// that may become output paths.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "common/paths.h"
#include "extract/output.h"
#include "extract/walker.h"
#include "platform/text.h"
#include "tests/unit/support.h"

namespace {

// The names as bytes of the page (1252), the 95 family's form.
TEST(EntryNames, RefusedAndAccepted) {
  TextForm form(false);
  const char *refused[] = {
      "..", "../a", "a/..", "a/../b", "a\\..\\b", "//srv/share", "\\\\srv\\share", "/\\a",
      "C:a", "c:\\windows\\x", "a:b", "file.txt:stream", "a\x01" "b", "tab\there", "dot.",
      "a./b", "blank ", "dir /f", ".", "./a", "",
      // Devices, also with blanks before the extension, which Windows strips.
      "CON", "con", "nul.txt", "a/PRN.log", "aux", "COM1", "lpt9.dat", "com3/x", "COM0",
      "lpt0.txt", "NUL .txt", "COM1 .log", "con .txt", "a/Aux  .x/b", "Prn ..x", "COM\xB9",
      "lpt\xB2.txt", "com\xB3 .a", "CONIN$", "conout$.txt", "dir/Clock$/x",
      // Characters Windows refuses in names; "?" and "*" are wildcards too.
      "a<b", "a>b", "say\"hi\"", "a|b", "a?c.txt", "*.txt", "dir?/x",
  };
  const char *accepted[] = {
      "a.txt", "/a.txt", "\\a.txt", "dir/", "dir/sub/", "a//b", "...a", ".hidden",
      "con1", "LPT10", "console.txt", "nul_file", "a b/c d.txt", "\xE9t\xE9.txt",
      "dir\\file", "NULL.txt", "COM1x", "CONIN", "con$", "COM\xB4", " x.txt", "a.CON",
      // Two characters of the page after COM, whatever they read as in UTF-8.
      "COM\xC2\xB9",
  };
  for (const char *name : refused)
    EXPECT_FALSE(IsSafeEntryName(name, (uint32_t)strlen(name))) << name;
  for (const char *name : accepted)
    EXPECT_TRUE(IsSafeEntryName(name, (uint32_t)strlen(name))) << name;
  // A NUL inside the stored name would cut it into a shorter one.
  EXPECT_FALSE(IsSafeEntryName("evil", 6));
}

// UTF-8 texts in the platform table for the length of a test, with no lead
// bytes, as both backends answer then.
class Utf8Texts : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = Plat;
    Plat.TextIsUtf8 = [] { return true; };
    Plat.IsDbcsLeadByte = [](uint8_t) { return false; };
  }
  void TearDown() override { Plat = saved; }
  PlatformTable saved;
};

// The superscript digits are two bytes in UTF-8; alone, their second byte
// is no character, and no device's number.
TEST_F(Utf8Texts, DeviceNamesWithSuperscriptDigits) {
  struct {
    const char *name;
    bool accepted;
  } rows[] = {
      {"COM\xC2\xB9", false},     {"lpt\xC2\xB2.txt", false}, {"com\xC2\xB3 .a", false},
      {"a/LPT\xC2\xB9/x", false}, {"COM1", false},           {"nul.txt", false},
      {"COM\xB9", true},           {"LPT\xB2.txt", true},     {"COM\xC2\xB4", true},
      {"COM\xC2\xB9" "1", true},     {"COM1\xC2\xB9", true},     {"COM\xC3\xB9", true},
      {"caf\xC3\xA9.txt", true},  {"\xF0\x9F\x98\x80.txt", true},
  };
  for (auto &row : rows)
    EXPECT_EQ(IsSafeEntryName(row.name, (uint32_t)strlen(row.name)), row.accepted) << row.name;
}

// Code page 932 in the platform table for the length of a test.
class DoubleByte : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = Plat.IsDbcsLeadByte;
    Plat.IsDbcsLeadByte = LeadByteOf932;
  }
  void TearDown() override { Plat.IsDbcsLeadByte = saved; }
  bool (*saved)(uint8_t);
};

// 83 5C is one katakana character; its second byte is the value of "\".
// 81 7C has "|" as its second byte.
TEST_F(DoubleByte, NamesAreCheckedByCharacters) {
  struct {
    const char *name;
    bool accepted;
  } rows[] = {
      {"\x83\\file.txt", true},  {"dir/\x83\\/x.txt", true}, {"\x81\x7C.txt", true},
      {"\x83\\", true},          {"\x83\\.", false},        {"\x83\\/..", false},
      // A lead byte without a second byte that can end its character.
      {"a\x83", false},           {"dir\x83/x", false},       {"\x83.txt", false},
      {"\x83 /x", false},          {"x/\x81\x01", false},
  };
  for (auto &row : rows)
    EXPECT_EQ(IsSafeEntryName(row.name, (uint32_t)strlen(row.name)), row.accepted) << row.name;
}

struct BaseRow {
  const char *path, *base;
};
struct SeparatorRow {
  const char *in, *appended, *stripped;
};

void CheckPathOperations(const std::vector<BaseRow> &bases, const std::vector<SeparatorRow> &seps) {
  for (auto &row : bases) EXPECT_STREQ(BaseName(row.path), row.base) << row.path;
  for (auto &row : seps) {
    char b[261];
    strcpy(b, row.in);
    AppendSeparator(b);
    EXPECT_STREQ(b, row.appended) << row.in;
    strcpy(b, row.in);
    StripTrailingSeparator(b);
    EXPECT_STREQ(b, row.stripped) << row.in;
  }
}

TEST_F(DoubleByte, PathOperationsStepOverSecondBytes) {
  CheckPathOperations({{"C:\\out\\\x83\\file.txt", "\x83\\file.txt"},
                       {"\x83\\", "\x83\\"},
                       {"\x83\\\\x", "x"}},
                      {{"C:\\\x83\\", "C:\\\x83\\\\", "C:\\\x83\\"},
                       {"C:\\\x83\\\\", "C:\\\x83\\\\", "C:\\\x83\\"},
                       {"\x83\\\\", "\x83\\\\", "\x83\\"}});
}

TEST(PathOperations, BaseNameAndSeparators) {
  CheckPathOperations({{"C:\\out\\a.txt", "a.txt"},
                       {"a/b/c", "c"},
                       {"\\x", "\\x"},
                       {"dir\\", ""},
                       {"plain", "plain"},
                       {"", ""}},
                      {{"", "\\", ""},
                       {"C:\\out", "C:\\out\\", "C:\\out"},
                       {"C:\\out\\", "C:\\out\\", "C:\\out"},
                       {"C:\\", "C:\\", "C:\\"},
                       {"a/", "a/", "a/"},
                       {"\\\\", "\\\\", "\\\\"},
                       {"ab\\\\", "ab\\\\", "ab\\\\"}});
}

TEST(OutputPath, ComposedUnderTheFolderWithBackslashes) {
  struct {
    const char *folder, *name, *path;
  } rows[] = {{"C:\\out", "a/b/c.txt", "C:\\out\\a\\b\\c.txt"},
              {"C:\\out\\", "/a.txt", "C:\\out\\a.txt"},
              {"out", "x\\y.txt", "out\\x\\y.txt"},
              {"C:/out/", "z.txt", "C:\\out\\z.txt"}};
  for (auto &row : rows) {
    TextCopy(UnzipFolder, PATH_SIZE, row.folder);
    TextCopy(EntryPath, PATH_SIZE, row.name);
    ComposeOutputPath();
    EXPECT_STREQ(EntryPath, row.path) << row.folder << " + " << row.name;
  }
}

}  // namespace
