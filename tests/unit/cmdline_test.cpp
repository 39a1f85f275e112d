// The command line: the tail after the program name, the options, and the
// default unzip folder.
#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <string>

#include "extract/output.h"
#include "platform/platform.h"
#include "startup/cmdline.h"
#include "ui/unzipfolder.h"
#include "startup/startup.h"
#include "tests/unit/support.h"

namespace {

// A quoted program name keeps the blank that follows it in the tail, while an unquoted name drops
// it. A quote that is never closed leaves no tail at all.
TEST(CommandLine, TailAfterTheProgramName) {
  struct {
    const char *line, *tail;
  } rows[] = {
      {"\"C:\\My Files\\setup.exe\" -auto", " -auto"},  // the blank stays in the tail
      {"\"C:\\My Files\\setup.exe\"", ""},
      {"\"C:\\unclosed -auto", ""},
      {"setup.exe -auto c:\\x", "-auto c:\\x"},
      {"setup.exe", ""},
      {"", ""},
  };
  for (auto &row : rows) EXPECT_STREQ(CommandLineTail(row.line), row.tail) << row.line;
}

// "-info" counts only in lower case, at the start of the tail or after a blank or a quote, and
// also as the start of a longer word. It does not count inside a word, after a backslash, or with
// "/".
TEST(CommandLine, InfoWhereAWordBeginsButNotInCapitals) {
  struct {
    const char *tail;
    bool info;
  } rows[] = {
      {"-info", true},          {" -info", true},          {"-auto x -information", true},
      {"-auto \"-info\"", true}, {"-INFO", false},          {"/info", false},
      {"a-infob", false},       {"-auto \"C:\\my-information\"", false},
      {"-auto C:\\-info", false}, {"-inf", false},          {"", false},
  };
  for (auto &row : rows) EXPECT_EQ(TailAsksForInfo(row.tail), row.info) << row.tail;
}

TEST(CommandLine, OptionsSetAutoModeAndFolder) {
  LoadTexts();
  struct {
    const char *tail;
    bool autoBefore;
    bool autoAfter;
    // Rows with no switch leave AutoMode as it was set before parsing.
    const char *folder;  // "=" : unchanged
  } rows[] = {
      {"-auto", false, true, "="},
      {" /AuTo", false, true, "="},
      {"-noauto", true, false, "="},
      {"/NoAuto -auto", true, false, "="},
      {"-auto C:\\target dir", false, true, "C:\\target dir"},
      {"-auto   \"C:\\with blanks\" rest", false, true, "C:\\with blanks"},
      {"-auto \"C:\\unclosed quote", false, true, "C:\\unclosed quote"},
      {"-automatic", false, true, "MATIC"},
      {"-auto -noauto", false, true, "-noauto"},
      {"-aut", false, false, "="},
      {"-x -auto", false, false, "="},
      {"setup-auto", false, true, "="},  // a switch inside a word counts
      {"no switch at all", true, true, "="},
      {"-auto .", false, true, "."},
      {"-auto C:\\tb 2  ", false, true, "C:\\tb 2"},  // as a batch file leaves it
      {"-auto \"C:\\tb 2 \"", false, true, "C:\\tb 2"},
  };
  for (auto &row : rows) {
    char tail[300];
    // Copied into a writable array because ParseCommandLine takes a non-const char pointer.
    strcpy(tail, row.tail);
    // Both globals are reset before each row so that no row sees the result of an earlier one.
    strcpy(UnzipFolder, "header folder");
    AutoMode = row.autoBefore;
    ParseCommandLine(tail);
    EXPECT_EQ(AutoMode, row.autoAfter) << row.tail;
    EXPECT_STREQ(UnzipFolder, strcmp(row.folder, "=") ? row.folder : "header folder") << row.tail;
  }
}

TEST(CommandLine, AutoFolderThatDoesNotFitLeavesTheFolderEmpty) {
  LoadTexts();
  // "C:\" plus PATH_SIZE characters cannot fit in the folder buffer.
  std::string tail = "-auto C:\\" + std::string(PATH_SIZE, 'x');
  strcpy(UnzipFolder, "header folder");
  ParseCommandLine(&tail[0]);
  EXPECT_TRUE(AutoMode);
  EXPECT_STREQ(UnzipFolder, "");
  EXPECT_TRUE(AutoFolderTooLong);
  // 3 + 250 = 253 characters inside the quotes fit. The text after the closing quote is ignored,
  // and the too-long flag is cleared again.
  tail = "-auto \"C:\\" + std::string(250, 'x') + "\" and more after the quote";
  ParseCommandLine(&tail[0]);
  EXPECT_EQ(strlen(UnzipFolder), 253u);
  EXPECT_FALSE(AutoFolderTooLong);
}

// The machine of the default folder: environment, Windows folder and code
// page, put into the platform table.
std::map<std::string, std::string> Environment;
// The text that FakeWindowsFolder hands back.
std::string WindowsFolderText;
// When true, lead bytes are judged by code page 932. When false, no byte is a lead byte.
bool Dbcs932;

// Follows the GetEnvironmentVariable convention: 0 for a missing name, the needed size including
// the terminator when the buffer is too small, and otherwise the copied length without it.
uint32_t FakeEnv(const char *name, char *buffer, uint32_t size) {
  auto it = Environment.find(name);
  if (it == Environment.end()) return 0;
  if (it->second.size() + 1 > size) return (uint32_t)it->second.size() + 1;
  strcpy(buffer, it->second.c_str());
  return (uint32_t)it->second.size();
}

// The same size convention as FakeEnv, for the Windows folder.
uint32_t FakeWindowsFolder(char *buffer, uint32_t size) {
  if (WindowsFolderText.size() + 1 > size) return (uint32_t)WindowsFolderText.size() + 1;
  strcpy(buffer, WindowsFolderText.c_str());
  return (uint32_t)WindowsFolderText.size();
}

bool FakeLeadByte(uint8_t b) { return Dbcs932 && LeadByteOf932(b); }

class DefaultFolder : public ::testing::Test {
 protected:
  // The whole platform table is saved so that TearDown can undo the three replaced entries. The
  // Windows folder points at a fresh temp directory, so the "\TEMP" fallback is created there.
  void SetUp() override {
    LoadTexts();
    saved = Plat;
    Plat.GetEnv = FakeEnv;
    Plat.WindowsFolder = FakeWindowsFolder;
    Plat.IsDbcsLeadByte = FakeLeadByte;
    Environment.clear();
    Dbcs932 = false;
    dir = MakeTempDir();
    WindowsFolderText = WinPath(dir);
  }
  void TearDown() override { Plat = saved; }
  std::string Default() {
    char folder[PATH_SIZE] = "";
    // "(none)" marks the case where DefaultUnzipFolder finds no folder.
    return DefaultUnzipFolder(folder) ? folder : "(none)";
  }
  PlatformTable saved;
  std::string dir;
};

TEST_F(DefaultFolder, TmpThenTempThenTheWindowsTempFolder) {
  // TMP is tried before TEMP, and a trailing backslash is dropped.
  Environment = {{"TMP", "C:\\tmp\\"}, {"TEMP", "D:\\temp"}};
  EXPECT_EQ(Default(), "C:\\tmp");
  Environment = {{"TMP", "C:\\"}};
  EXPECT_EQ(Default(), "C:\\");  // a root keeps its backslash
  Environment = {{"TMP", ""}, {"TEMP", "D:\\temp"}};
  EXPECT_EQ(Default(), "D:\\temp");
  Environment = {{"TMP", std::string(PATH_SIZE, 'x')}, {"TEMP", "D:\\temp"}};
  EXPECT_EQ(Default(), "D:\\temp");  // a value that does not fit is passed over
  Environment.clear();
  EXPECT_EQ(Default(), WinPath(dir) + "\\TEMP");
  EXPECT_TRUE(Exists(dir + "/TEMP"));  // made when missing
}

TEST_F(DefaultFolder, DoubleByteNamesWithABackslashByteOrALoneLeadByteArePassedOver) {
  Dbcs932 = true;
  // Under page 932, 0x95 is a lead byte here. In TMP its second byte is a backslash, so TMP is
  // passed over and TEMP is used.
  Environment = {{"TMP", "C:\\\x95\x5C"}, {"TEMP", "C:\\\x95\x41"}};
  EXPECT_TRUE(HasUnsupportedChars("C:\\\x95\x5C"));
  EXPECT_FALSE(HasUnsupportedChars("C:\\\x95\x41\\x"));
  EXPECT_TRUE(HasUnsupportedChars("C:\\a\x95"));  // a backslash after it would pair with it
  EXPECT_FALSE(HasUnsupportedChars("C:\\a\x95\x41"));
  EXPECT_EQ(Default(), "C:\\\x95\x41");
  Dbcs932 = false;
  EXPECT_FALSE(HasUnsupportedChars("C:\\\x95\x5C"));
  EXPECT_FALSE(HasUnsupportedChars("C:\\a\x95"));
  // A null name is not reported as unsupported.
  EXPECT_FALSE(HasUnsupportedChars(nullptr));
}

TEST_F(DefaultFolder, AFileNamedTempIsNoFolder) {
  // A file named TEMP in the Windows folder stops the fallback. With the environment empty, no
  // default folder is found.
  WriteFile(dir + "/TEMP", "a file");
  EXPECT_EQ(Default(), "(none)");
  // A 250-character Windows folder gives no default either.
  WindowsFolderText = std::string(250, 'w');
  EXPECT_EQ(Default(), "(none)");
}

}  // namespace
