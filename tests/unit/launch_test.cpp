// Starting other programs: the shell-mode split of a command, RunCommand's
// results and boxes, and the archiver's command line.  The platform's start
// entries are replaced by recorders, so nothing is ever started.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/abort.h"
#include "platform/text.h"
#include "resources/messages.h"
#include "startup/image.h"
#include "startup/startup.h"
#include "tests/unit/support.h"
#include "ui/launch.h"

namespace {

// Every fake call appends one text line, so a test compares the exact calls and their order.
std::vector<std::string> Calls;
uintptr_t FindAnswer, ShellAnswer;
UINT ExecAnswer;
std::string Registered;
bool RegistryHasValue, ShiftHeld;

// Records the file and folder, leaves an empty result, and returns FindAnswer.
uintptr_t FakeFind(const char *file, const char *folder, char *result) {
  Calls.push_back(std::string("FIND ") + file + "|" + folder);
  result[0] = 0;
  return FindAnswer;
}
// A null verb is recorded as (default) and null params as (none); the process out-value is cleared
// when asked for.
uintptr_t FakeShell(HWND, const char *verb, const char *file, const char *params,
                    void **process) {
  Calls.push_back(std::string("SHELL ") + (verb ? verb : "(default)") + "|" + file + "|" +
                  (params ? params : "(none)"));
  if (process) *process = nullptr;
  return ShellAnswer;
}
UINT FakeExec(const char *line) {
  Calls.push_back(std::string("EXEC ") + line);
  return ExecAnswer;
}
// The REG line records the buffer size the caller passed. The fake fails when no value is set or
// when the value plus its terminator does not fit: 261 characters need 262 bytes.
bool FakeRegistry(const char *key, char *buffer, uint32_t size) {
  Calls.push_back(std::string("REG ") + key + " " + std::to_string(size));
  if (!RegistryHasValue || Registered.size() + 1 > size) return false;
  TextCopy(buffer, size, Registered.c_str());
  return true;
}
bool FakeShift() { return ShiftHeld; }

class Launch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The whole platform table is saved here and restored in TearDown, so the fake entries never
    // outlive a test.
    saved = Plat;
    LoadTexts();
    if (!MessageBuffer) AllocStartupBlocks();
    ScriptUser({});
    Plat.FindExecutable = FakeFind;
    Plat.ShellExecute = FakeShell;
    Plat.WinExec = FakeExec;
    Plat.ReadClassesRootValue = FakeRegistry;
    Plat.ShiftKeyDown = FakeShift;
    Calls.clear();
    // An answer of 42 from both the lookup and the shell is the started case in the rows below; 33
    // is the exec answer the tests treat as success.
    FindAnswer = ShellAnswer = 42;
    ExecAnswer = 33;
    RegistryHasValue = ShiftHeld = false;
    Spanned = SpannedExeParts = false;
    SfxParamBlock.SfxFlags = 0;
    // This is the default archive path, which ArchiverButton's expected command line uses.
    TextCopy(ArchivePath, PATH_SIZE, "C:\\Downloads\\pkg.exe");
  }
  void TearDown() override {
    Plat = saved;
    Spanned = SpannedExeParts = false;
    SfxParamBlock.SfxFlags = 0;
  }
  PlatformTable saved;
};

TEST(SplitCommand, KeepsTheBackslashOnlyWhereItIsPartOfTheFolder) {
  struct Row {
    const char *command, *folder, *file;
  } rows[] = {
      {"C:\\setup.exe", "C:\\", "setup.exe"},                 // a drive root
      {"C:\\Apps\\Tool\\setup.exe", "C:\\Apps\\Tool", "setup.exe"},
      {"setup.exe", "", "setup.exe"},                        // looked up whole
      {"\\setup.exe", "\\", "setup.exe"},                    // the current drive's root
      {"\\\\server\\setup.exe", "\\\\server", "setup.exe"},
      {"Apps\\\\setup.exe", "Apps\\\\", "setup.exe"},        // a doubled backslash
      {".\\setup.exe", ".\\", "setup.exe"},
      {"..\\setup.exe", "..\\", "setup.exe"},
      {"Apps\\", "Apps", ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.command);
    char folder[64];
    const char *file = SplitCommand(row.command, folder, sizeof folder);
    EXPECT_STREQ(folder, row.folder);
    EXPECT_STREQ(file, row.file);
  }
}

// Under a double-byte code page the split steps by characters: 83 5C is one
// katakana character whose second byte has the value of a backslash.
TEST(SplitCommand, StepsOverTheSecondByteOfADoubleByteCharacter) {
  // This test is outside the fixture, so it saves and restores the lead-byte test itself.
  bool (*saved)(uint8_t) = Plat.IsDbcsLeadByte;
  Plat.IsDbcsLeadByte = LeadByteOf932;
  struct Row {
    const char *command, *folder, *file;
  } rows[] = {
      {"\x83\x5C" "setup.exe", "", "\x83\x5C" "setup.exe"},
      {"C:\\d\x83\x5C\\setup.exe", "C:\\d\x83\x5C", "setup.exe"},
  };
  for (const Row &row : rows) {
    char folder[64];
    const char *file = SplitCommand(row.command, folder, sizeof folder);
    EXPECT_STREQ(folder, row.folder);
    EXPECT_STREQ(file, row.file);
  }
  Plat.IsDbcsLeadByte = saved;
}

// Shell mode: the association lookup first, then the shell; message 46
// only when no program is associated, message 14 for every other failure.
TEST_F(Launch, ShellModeResultsAndBoxes) {
  struct Row {
    const char *what;
    uintptr_t find, shell;
    uint32_t flags;
    const char *params;
    uintptr_t returned, stored;
    std::vector<std::string> calls;
    std::string box;
    UINT style;
  } rows[] = {
      {"started", 42, 42, 0, "", 42, 42,
       {"FIND setup.exe|C:\\Out", "SHELL (default)|C:\\Out\\setup.exe|(none)"}, "", 0},
      {"with parameters and the Install verb", 42, 42, SFX_INSTALL_VERB, "/quiet", 42, 42,
       {"FIND setup.exe|C:\\Out", "SHELL Install|C:\\Out\\setup.exe|/quiet"}, "", 0},
      {"no association", 31, 42, 0, "", 0, 7, {"FIND setup.exe|C:\\Out"},
       "Cannot use command file C:\\Out\\setup.exe\nWindows does not have a program associated "
       "to run with it.",
       MB_OK | MB_ICONERROR},
      {"file not found", 2, 42, 0, "", 0, 7, {"FIND setup.exe|C:\\Out"},
       "Error 2 running command C:\\Out\\setup.exe", MB_OK},
      {"the shell fails", 42, 5, 0, "", 0, 5,
       {"FIND setup.exe|C:\\Out", "SHELL (default)|C:\\Out\\setup.exe|(none)"},
       "Error 5 running command C:\\Out\\setup.exe", MB_OK},
      {"the shell finds no association", 42, 31, 0, "", 0, 31,
       {"FIND setup.exe|C:\\Out", "SHELL (default)|C:\\Out\\setup.exe|(none)"},
       "Error 31 running command C:\\Out\\setup.exe", MB_OK},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Calls.clear();
    ScriptUser({});
    FindAnswer = row.find;
    ShellAnswer = row.shell;
    SfxParamBlock.SfxFlags = row.flags;
    // The place starts at 7 so each row shows whether RunCommand wrote it. Lookup failures leave
    // it at 7, and shell answers, success or not, replace it.
    uintptr_t stored = 7;
    EXPECT_EQ(RunCommand("C:\\Out\\setup.exe", row.params, &stored), row.returned);
    EXPECT_EQ(stored, row.stored);
    EXPECT_EQ(Calls, row.calls);
    if (row.box.empty()) {
      EXPECT_TRUE(Boxes().empty());
    } else {
      ASSERT_EQ(Boxes().size(), 1u);
      EXPECT_EQ(Boxes()[0].text, row.box);
      EXPECT_EQ(Boxes()[0].style, row.style);
      EXPECT_EQ(Boxes()[0].caption, "Ostrel Self-Extractor");
    }
  }
  // Without a result place the outcome is the same.
  FindAnswer = ShellAnswer = 42;
  EXPECT_EQ(RunCommand("setup.exe", "", nullptr), 42u);
}

TEST_F(Launch, DirectModeStartsTheLineAndNeverShowsABox) {
  // With RUN_DIRECT the path and parameters are joined by one blank, with no blank when the
  // parameters are empty. The exec answer is returned as it is.
  EXPECT_EQ(RunCommand("C:\\Tools\\tool.exe", "-a b", RUN_DIRECT), 33u);
  ExecAnswer = 2;
  EXPECT_EQ(RunCommand("C:\\Tools\\tool.exe", "", RUN_DIRECT), 2u);
  EXPECT_EQ(Calls, (std::vector<std::string>{"EXEC C:\\Tools\\tool.exe -a b",
                                             "EXEC C:\\Tools\\tool.exe"}));
  EXPECT_TRUE(Boxes().empty());
}

// The registered value up to its first blank, then the image's quoted path;
// a spanned set whose parts are .ZIP files names its archive instead.
TEST_F(Launch, ArchiverCommandLine) {
  std::string longPath = "C:\\" + std::string(253, 'p') + ".exe";  // 260 characters
  std::string longProgram = "C:\\" + std::string(253, 'o') + ".exe";
  struct Row {
    const char *what;
    std::string registered, path;
    bool spanned, exeParts;
    std::string line;
  } rows[] = {
      {"a placeholder", "C:\\Ostrel\\ostrel.exe \"%1\"", "C:\\Downloads\\pkg.exe", false, false,
       "C:\\Ostrel\\ostrel.exe \"C:\\Downloads\\pkg.exe\""},
      {"several arguments", "C:\\Ostrel\\ostrel.exe -open \"%1\" /new", "C:\\My Files\\pkg.exe",
       false, false, "C:\\Ostrel\\ostrel.exe \"C:\\My Files\\pkg.exe\""},
      {"no blank", "C:\\Ostrel\\ostrel.exe", "C:\\pkg.exe", false, false,
       "C:\\Ostrel\\ostrel.exe \"C:\\pkg.exe\""},
      {"a quoted program path with blanks", "\"C:\\Program Files\\Ostrel\\ostrel.exe\" \"%1\"",
       "C:\\pkg.exe", false, false, "\"C:\\Program Files\\Ostrel\\ostrel.exe\" \"C:\\pkg.exe\""},
      {"spanned .ZIP parts", "C:\\Ostrel\\ostrel.exe \"%1\"", "A:\\PKG.EXE", true, false,
       "C:\\Ostrel\\ostrel.exe \"A:\\PKG.zip\""},
      {"spanned .EXE parts", "C:\\Ostrel\\ostrel.exe \"%1\"", "A:\\PKG.EXE", true, true,
       "C:\\Ostrel\\ostrel.exe \"A:\\PKG.EXE\""},
      {"long value and long path", longProgram, longPath, false, false,
       longProgram + " \"" + longPath + "\""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Spanned = row.spanned;
    SpannedExeParts = row.exeParts;
    TextCopy(ArchivePath, PATH_SIZE, row.path.c_str());
    char line[ARCHIVER_LINE_SIZE];
    // The registered value goes into a line buffer that FormArchiverCommand then rewrites in
    // place. The rows show it keeps the value up to its first blank outside quotes and appends the
    // quoted image path.
    TextCopy(line, PATH_SIZE, row.registered.c_str());
    FormArchiverCommand(line);
    EXPECT_EQ(line, row.line);
  }
}

TEST_F(Launch, ArchiverButton) {
  const std::string missing = "Ostrel not found on your system.";
  Registered = "C:\\Ostrel\\ostrel.exe \"%1\"";
  RegistryHasValue = true;
  EXPECT_TRUE(LaunchArchiver());
  // LaunchArchiver reads the value into 261 bytes and passes the formed line to the exec entry.
  EXPECT_EQ(Calls, (std::vector<std::string>{"REG ostrel\\shell\\open\\command 261",
                                             "EXEC C:\\Ostrel\\ostrel.exe \"C:\\Downloads\\pkg.exe\""}));
  EXPECT_TRUE(Boxes().empty());

  // A failed start: false, and no box.
  Calls.clear();
  // An exec answer of 31 makes LaunchArchiver return false, yet both calls are still made.
  ExecAnswer = 31;
  EXPECT_FALSE(LaunchArchiver());
  EXPECT_EQ(Calls.size(), 2u);
  EXPECT_TRUE(Boxes().empty());

  // Shift held, no value, or a value that does not fit 261 bytes: message
  // 27 with no icon, and nothing started.
  struct Row {
    const char *what;
    bool shift, has;
    std::string value;
  } rows[] = {
      {"shift held", true, true, Registered},
      {"not registered", false, false, ""},
      {"261 bytes", false, true, std::string(261, 'x')},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Calls.clear();
    ScriptUser({});
    ShiftHeld = row.shift;
    RegistryHasValue = row.has;
    Registered = row.value;
    ExecAnswer = 33;
    EXPECT_FALSE(LaunchArchiver());
    // No exec line may be recorded in any of these rows.
    for (const std::string &c : Calls) EXPECT_NE(c.substr(0, 4), "EXEC");
    ASSERT_EQ(Boxes().size(), 1u);
    // Only the start of the box text is compared.
    EXPECT_EQ(Boxes()[0].text.substr(0, missing.size()), missing);
    EXPECT_EQ(Boxes()[0].style, (UINT)MB_OK);
  }
}

}  // namespace
