// Entry names that must never reach the file system, and how the names
// that may become output paths.
#include <gtest/gtest.h>

#include <string.h>

#include "extract/output.h"
#include "extract/walker.h"
#include "platform/text.h"

namespace {

TEST(EntryNames, RefusedAndAccepted) {
  const char *refused[] = {
      "..", "../a", "a/..", "a/../b", "a\\..\\b", "//srv/share", "\\\\srv\\share", "/\\a",
      "C:a", "c:\\windows\\x", "a:b", "file.txt:stream", "a\x01" "b", "tab\there", "dot.",
      "a./b", "blank ", "dir /f", ".", "./a", "CON", "con", "nul.txt", "a/PRN.log", "aux",
      "COM1", "lpt9.dat", "com3/x",
  };
  const char *accepted[] = {
      "a.txt", "/a.txt", "\\a.txt", "dir/", "dir/sub/", "a//b", "...a", ".hidden",
      "con1", "COM0", "LPT10", "console.txt", "nul_file", "a b/c d.txt", "\xE9t\xE9.txt", "",
      "dir\\file",
  };
  for (const char *name : refused)
    EXPECT_FALSE(IsSafeEntryName(name, (uint32_t)strlen(name))) << name;
  for (const char *name : accepted)
    EXPECT_TRUE(IsSafeEntryName(name, (uint32_t)strlen(name))) << name;
  // A NUL inside the stored name would cut it into a shorter one.
  EXPECT_FALSE(IsSafeEntryName("evil", 6));
}

TEST(PathOperations, BaseNameAndSeparators) {
  struct {
    const char *path, *base;
  } bases[] = {{"C:\\out\\a.txt", "a.txt"}, {"a/b/c", "c"}, {"\\x", "\\x"},
               {"dir\\", ""},               {"plain", "plain"}, {"", ""}};
  for (auto &row : bases) EXPECT_STREQ(BaseName(row.path), row.base) << row.path;

  struct {
    const char *in, *appended, *stripped;
  } seps[] = {{"", "\\", ""},
              {"C:\\out", "C:\\out\\", "C:\\out"},
              {"C:\\out\\", "C:\\out\\", "C:\\out"},
              {"C:\\", "C:\\", "C:\\"},
              {"a/", "a/", "a/"},
              {"\\\\", "\\\\", "\\\\"},
              {"ab\\\\", "ab\\\\", "ab\\\\"}};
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
