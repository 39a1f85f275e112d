// Unattended runs: the command line's words for them beside the options
// every earlier command line used, silent answers, the temporary folder and
// its removal.
#include <gtest/gtest.h>

#include <filesystem>

#include <string.h>

#include <string>
#include <vector>

#include "codec/zipcrypt.h"
#include "common/abort.h"
#include "common/paths.h"
#include "extract/output.h"
#include "extract/walker.h"
#include "platform/platform.h"
#include "startup/cmdline.h"
#include "startup/image.h"
#include "startup/startup.h"
#include "startup/unattended.h"
#include "tests/unit/support.h"
#include "ui/password.h"
#include "common/report.h"

#ifndef _WIN32
#include <stdlib.h>
#include <unistd.h>

#include "platform/host/host.h"
#endif

namespace {

// Every command line of the README's table, and the new words beside them:
// a word of ours counts only at the start of the tail, so after AUTO it is
// part of the folder, and anywhere else it is passed over as before.
TEST(Unattended, CommandLinesKeepTheirMeaningBesideTheNewWords) {
  const char *const kHeader = "C:\\from the image";
  struct Row {
    const char *tail;
    uint32_t flags;  // the image's
    bool info, autoMode, silent;
    const char *folder;  // "=": the image's
    const char *password;
  } rows[] = {
      // The README's table, as it always read.
      {"-info", 0, true, false, false, "=", nullptr},
      {"-auto", 0, false, true, false, "=", nullptr},
      {"-auto C:\\out dir", 0, false, true, false, "C:\\out dir", nullptr},
      {"/auto \"C:\\out dir\" x", 0, false, true, false, "C:\\out dir", nullptr},
      {"-noauto", SFX_AUTO, false, false, false, "=", nullptr},
      // The new words after AUTO are its folder, and after another word
      // nothing at all.
      {"-auto -silent-copy", 0, false, true, false, "-silent-copy", nullptr},
      {"-auto -silent", 0, false, true, false, "-silent", nullptr},
      {"/AUTO -log C:\\x.log", 0, false, true, false, "-log C:\\x.log", nullptr},
      {"-auto -password pw", 0, false, true, false, "-password pw", nullptr},
      {"-noauto -silent", SFX_AUTO, false, false, false, "=", nullptr},
      {"x-silent C:\\out", 0, false, false, false, "=", nullptr},
      {"-silently", 0, false, false, false, "=", nullptr},
      {"-logs x", 0, false, false, false, "=", nullptr},
      {"\"-silent\"", 0, false, false, false, "=", nullptr},
      // The new words at the start.
      {"-silent", 0, false, true, true, "=", nullptr},
      {" /SILENT C:\\out dir", 0, false, true, true, "C:\\out dir", nullptr},
      {"-Silent \"C:\\out dir\" x", 0, false, true, true, "C:\\out dir", nullptr},
      {"-log C:\\x.log -silent C:\\out", 0, false, true, true, "C:\\out", nullptr},
      {"-silent -auto C:\\out", 0, false, true, true, "-auto C:\\out", nullptr},
      {"-password \"p w\" -auto C:\\out", 0, false, true, false, "C:\\out", "p w"},
      {"-password pw", 0, false, false, false, "=", "pw"},
      {"-log \"C:\\my logs\\x.log\" -noauto", SFX_AUTO, false, false, false, "=", nullptr},
      {"-log C:\\x.log -info", 0, true, false, false, "=", nullptr},
      {"-silent C:\\o -- -info", 0, false, true, true, "C:\\o", nullptr},
      {"-silent C:\\out dir -log C:\\x.log", 0, false, true, true, "C:\\out dir", nullptr},
      {"-log C:\\x.log -silent C:\\tb 2 ", 0, false, true, true, "C:\\tb 2", nullptr},
      {"-extract C:\\x", 0, false, true, false, "C:\\x", nullptr},
      {"-extract", 0, false, false, false, "=", nullptr},
      {"-log C:\\x -auto C:\\out -password pw", 0, false, true, false, "C:\\out", "pw"},
      {"-- /quiet", SFX_AUTO, false, true, false, "=", nullptr},
      // The image's default.
      {"", SFX_SILENT, false, true, true, "=", nullptr},
      {"-auto C:\\out", SFX_SILENT, false, true, true, "C:\\out", nullptr},
      {"-noauto", SFX_SILENT, false, true, true, "=", nullptr},
  };
  std::string dir = MakeTempDir(), path = dir + "/sfx.exe";
  for (const Row &row : rows) {
    SCOPED_TRACE(row.tail);
    ImageLayout layout;
    layout.headerStrings = {kHeader, "test", "", "", "the info"};
    layout.flags = row.flags;
    WriteFile(path, BuildImageFromEntries({{"a.txt", "alpha"}}, layout));
    RunResult r = RunImage(path, "", {}, false, row.tail);
    EXPECT_EQ(r.started, !row.info);
    if (row.info) {
      EXPECT_EQ(r.exitCode, 0);
      ASSERT_EQ(r.boxes.size(), 1u);
      EXPECT_EQ(r.boxes[0].text, "the info");
      continue;
    }
    EXPECT_TRUE(r.boxes.empty());
    EXPECT_EQ(AutoMode, row.autoMode);
    EXPECT_EQ(Silent, row.silent);
    EXPECT_STREQ(UnzipFolder, strcmp(row.folder, "=") ? row.folder : kHeader);
    EXPECT_EQ(PasswordGiven, row.password != nullptr);
  }
  // The password is kept, as the dialog would keep it.
  StartWords words;
  ReadUnattendedWords("-password \"p w\"", &words);
  ASSERT_TRUE(Password);
  EXPECT_STREQ(Password, "p w");
  ForgetPassword();
  Silent = false;
  RemoveTree(dir);
}

// The words in any order: each ends the text before it, so a folder never
// takes in the words after it.
TEST(Unattended, WordsAndTheirValues) {
  struct {
    const char *tail;
    const char *log;
    const char *folder;  // nullptr: none named
    const char *text;    // the text read as a tail of its own ("" none)
    bool silent, extract, help;
    const char *command;  // after "--"; nullptr: none
  } rows[] = {
      {"-log C:\\x.log", "C:\\x.log", nullptr, "", false, false, false, nullptr},
      {"-log", "", nullptr, "", false, false, false, nullptr},
      {"-silent C:\\out dir -log run.log", "run.log", "C:\\out dir", "", true, false, false,
       nullptr},
      {"-silent -log Z:\\o2.log Z:\\o2", "Z:\\o2.log", "Z:\\o2", "", true, false, false,
       nullptr},
      {"-silent -log C:\\tb2.log C:\\tb 2 ", "C:\\tb2.log", "C:\\tb 2", "", true, false, false,
       nullptr},
      {"-silent \"C:\\out dir\" -log C:\\x.log", "C:\\x.log", "C:\\out dir", "", true, false,
       false, nullptr},
      // A quoted folder holds what would otherwise be a word.
      {"-silent \"C:\\a -log b\"", "", "C:\\a -log b", "", true, false, false, nullptr},
      {"-silent \"C:\\tb 2 \" -log l", "l", "C:\\tb 2", "", true, false, false, nullptr},
      {"-silent -log x C:\\out -log y", "y", "C:\\out", "", true, false, false, nullptr},
      // Only a whole word ends the folder.
      {"-silent C:\\my -logs\\x -silently", "", "C:\\my -logs\\x -silently", "", true, false,
       false, nullptr},
      {"  /silent  ", "", nullptr, "", true, false, false, nullptr},
      {"-extract C:\\x", "", "C:\\x", "", false, true, false, nullptr},
      {"-EXTRACT -silent C:\\x y -log l", "l", "C:\\x y", "", true, true, false, nullptr},
      {"/? -log C:\\h.log", "C:\\h.log", nullptr, "", false, false, true, nullptr},
      {"-log l -Help", "l", nullptr, "", false, false, true, nullptr},
      {"-log l /HELP x", "l", nullptr, "x", false, false, true, nullptr},
      {"-silent -- /quiet \"a b\"", "", nullptr, "", true, false, false, "/quiet \"a b\""},
      {"-silent C:\\o -- -log x", "", "C:\\o", "", true, false, false, "-log x"},
      {"-- /q", "", nullptr, "", false, false, false, "/q"},
      {"/-- /q", "", nullptr, "/-- /q", false, false, false, nullptr},
      // Without -silent or -extract the text is a tail of its own.
      {"-log l -auto C:\\out -password pw", "l", nullptr, "-auto C:\\out", false, false, false,
       nullptr},
      // Not at the start: read as it always was.
      {"-auto -silent", "", nullptr, "-auto -silent", false, false, false, nullptr},
      {"x -silent -- y", "", nullptr, "x -silent -- y", false, false, false, nullptr},
      {"-silent\t", "", nullptr, "-silent\t", false, false, false, nullptr},  // only a blank ends a word
      {"-?x", "", nullptr, "-?x", false, false, false, nullptr},
  };
  for (auto &row : rows) {
    SCOPED_TRACE(row.tail);
    StartWords words;
    ReadUnattendedWords(row.tail, &words);
    EXPECT_STREQ(words.log, row.log);
    EXPECT_EQ(words.folderNamed, row.folder != nullptr);
    if (row.folder) EXPECT_STREQ(words.folder, row.folder);
    else EXPECT_EQ(std::string(words.text ? words.text : "", words.textLength), row.text);
    EXPECT_EQ(SilentNamed, row.silent);
    EXPECT_EQ(ExtractOnly, row.extract);
    EXPECT_EQ(HelpAsked, row.help);
    EXPECT_STREQ(CommandWords ? CommandWords : "(none)", row.command ? row.command : "(none)");
  }
  // A log path or a folder that does not fit is taken as none, not cut.
  std::string tail = "-log C:\\" + std::string(PATH_SIZE, 'x') + " -silent C:\\" +
                     std::string(PATH_SIZE, 'f');
  static StartWords words;
  ReadUnattendedWords(tail.c_str(), &words);
  EXPECT_STREQ(words.log, "");
  EXPECT_TRUE(words.folderNamed);
  EXPECT_TRUE(words.folderTooLong);
  EXPECT_STREQ(words.folder, "");
}

// Passwords as Windows callers quote them: every byte reaches the password,
// and nothing of it is left to be read as a folder.
TEST(Unattended, PasswordsAsWindowsQuotesThem) {
  std::string p300;
  for (int i = 0; i < 300; i++) p300 += i % 7 == 6 ? ' ' : (char)('a' + i % 26);
  struct {
    std::string quoted, password;
  } rows[] = {
      {"secret", "secret"},
      {"\"ab cd\"", "ab cd"},
      {"\"ab\\\"cd ef\"", "ab\"cd ef"},  // "ab\"cd ef"
      {"ab\\\"cd", "ab\"cd"},
      {"\"a\\\\\"", "a\\"},          // 2N backslashes: N, and the quote closes
      {"\"a\\\\\\\" b\"", "a\\\" b"},  // 2N+1: N and a quote
      {"a\\b\\\\c", "a\\b\\\\c"},  // not before a quote: as they are
      {"\"say \"\"hi\"\"\"", "say \"hi\""},  // doubled inside quotes
      {"a\"b c\"d", "ab cd"},
      {"\"" + p300 + "\"", p300},
  };
  for (auto &row : rows) {
    SCOPED_TRACE(row.quoted);
    StartWords words;
    std::string tail = "-password " + row.quoted + " -silent C:\\out";
    ReadUnattendedWords(tail.c_str(), &words);
    ASSERT_TRUE(Password);
    EXPECT_EQ(std::string(Password), row.password);
    EXPECT_STREQ(words.folder, "C:\\out");
    ForgetPassword();
  }
  // A password that does not fit is none at all, and is not read on as words.
  std::string tail = "-password " + std::string(PASSWORD_WORD_SIZE, 'p') + " -silent C:\\out";
  StartWords words;
  ReadUnattendedWords(tail.c_str(), &words);
  EXPECT_FALSE(PasswordGiven);
  EXPECT_EQ(Password, nullptr);
  EXPECT_STREQ(words.folder, "C:\\out");
}

// Silent, no box reaches the user; each is answered with what neither
// waits nor asks again.
TEST(Unattended, SilentBoxesAreAnsweredUnseen) {
  ScriptUser({});
  struct {
    UINT style;
    int answer;
  } rows[] = {
      {MB_OK | MB_ICONERROR, IDOK}, {MB_OKCANCEL, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_ICONQUESTION, IDABORT}, {MB_YESNOCANCEL, IDYES},
      {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, IDNO}, {MB_RETRYCANCEL, IDCANCEL},
  };
  Silent = true;
  for (auto &row : rows) EXPECT_EQ(ShowBox("text", "caption", row.style), row.answer);
  Silent = false;
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(ShowBox("text", "caption", MB_OK), IDOK);
  EXPECT_EQ(Boxes().size(), 1u);
}

// The report: a line per box (line feeds written as \n), the outcome last.
TEST(Unattended, TheLogHasALinePerBoxAndTheOutcome) {
  std::string dir = MakeTempDir();
  std::string log = dir + "/run.log";
  WriteFile(log, "before\r\n");
  ScriptUser({});
  OpenReport(WinPath(log).c_str());
  Silent = true;
  ShowBox("two\nlines", "Caption", MB_OK);
  Silent = false;
  FilesUnzipped = 3;
  CloseReport(7);
  EXPECT_EQ(ReadFile(log),
            "before\r\nCaption | two\\nlines\r\nOstrel Self-Extractor | 3 file(s) unzipped, "
            "exit code 7\r\n");
  RemoveTree(dir);
}

// A listed name is joined to its folder only where it names that entry and
// nothing else; under code page 932 the second byte of a character (0x5C in
// 0x95 0x5C) is no separator.
TEST(Unattended, OnlyANameOfOneEntryIsJoined) {
  struct Row {
    const char *name;
    bool joinable;
  } rows[] = {
      {"a.txt", true}, {"Caf\xE9", true}, {"..x", true}, {"x y", true}, {"_", true},
      {"", false}, {".", false}, {"..", false}, {"...", false}, {".. ", false},
      {"a.", false}, {"a ", false}, {"a\\b", false}, {"a/b", false},
      {"..\\..\\victim2", false},  // U+FF3C best-fitted
      {"c:x", false}, {"data.txt:stream", false}, {"CON", false}, {"nul.txt", false},
      {"\x95\x5C.txt", true}, {"\x83\x5C", true},
  };
  bool (*saved)(uint8_t) = Plat.IsDbcsLeadByte;
  Plat.IsDbcsLeadByte = LeadByteOf932;
  for (const Row &row : rows) EXPECT_EQ(IsJoinableName(row.name), row.joinable) << row.name;
  Plat.IsDbcsLeadByte = saved;
}

#ifndef _WIN32
// The folder is ours alone: everything in it goes, links themselves
// included, but never what a link points at.
TEST(Unattended, RemovingTheFolderFollowsNoLink) {
  std::string dir = MakeTempDir();
  std::string outside = dir + "/outside", tree = dir + "/tree";
  MakeDir(outside);
  WriteFile(outside + "/keep.txt", "keep");
  MakeDir(tree);
  MakeDir(tree + "/sub");
  MakeDir(tree + "/sub/deeper");
  WriteFile(tree + "/a.txt", "a");
  WriteFile(tree + "/sub/deeper/b.txt", "b");
  ASSERT_EQ(symlink(outside.c_str(), (tree + "/folder-link").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/keep.txt").c_str(), (tree + "/sub/file-link").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/missing").c_str(), (tree + "/dangling").c_str()), 0);
  char path[PATH_SIZE];
  strcpy(path, WinPath(tree).c_str());
  std::string before = path;
  EXPECT_TRUE(RemoveFolderTree(path));
  EXPECT_EQ(path, before);
  EXPECT_FALSE(Exists(tree));
  EXPECT_EQ(ReadFile(outside + "/keep.txt"), "keep");
  // A folder that cannot be removed says so.
  strcpy(path, WinPath(dir + "/never-made").c_str());
  EXPECT_FALSE(RemoveFolderTree(path));
  // A folder that has become a link is removed itself, never listed.
  MakeDir(tree);
  WriteFile(tree + "/a.txt", "a");
  ASSERT_EQ(symlink(tree.c_str(), (dir + "/tree-link").c_str()), 0);
  EXPECT_TRUE(RemoveFolderTree((WinPath(dir) + "\\tree-link").c_str()));
  EXPECT_FALSE(Exists(dir + "/tree-link"));
  EXPECT_EQ(ReadFile(tree + "/a.txt"), "a");
  RemoveTree(dir);
}

// A name that is not joined stays, with the folders that hold it, and the
// folder is reported as not removed; everything else goes, and nothing
// outside is touched.
TEST(Unattended, ANameThatIsNotJoinedKeepsItsFolder) {
  std::string dir = MakeTempDir();
  std::string tree = dir + "/tmp/tree";
  MakeDir(dir + "/tmp");
  MakeDir(dir + "/victim2");
  WriteFile(dir + "/victim2/keep.txt", "keep");
  MakeDir(tree);
  MakeDir(tree + "/sub");
  WriteFile(tree + "/a.txt", "a");
  WriteFile(tree + "/sub/b.txt", "b");
  for (const char *name : {"..\\..\\victim2", ".. "}) {
    MakeDir(tree + "/sub/" + name);
    WriteFile(tree + "/sub/" + name + "/inside.txt", "x");
  }
  EXPECT_FALSE(RemoveFolderTree(WinPath(tree).c_str()));
  EXPECT_FALSE(Exists(tree + "/a.txt"));
  EXPECT_FALSE(Exists(tree + "/sub/b.txt"));
  EXPECT_TRUE(Exists(tree + "/sub/..\\..\\victim2/inside.txt"));
  EXPECT_TRUE(Exists(tree + "/sub/.. /inside.txt"));
  EXPECT_EQ(ReadFile(dir + "/victim2/keep.txt"), "keep");
  RemoveTree(dir);
}

// Each installer run makes a folder of its own: a name that exists is
// passed over, and the folder becomes the unzip folder.
TEST(Unattended, TheTemporaryFolderIsNewAndTheUnzipFolder) {
  std::string dir = MakeTempDir();
  setenv("TMP", dir.c_str(), 1);
  HostResetMachine();
  LoadTexts();
  MakeTempFolder();
  std::string first = TempFolder;
  EXPECT_STREQ(UnzipFolder, TempFolder);
  EXPECT_EQ(first.rfind(dir + "\\ostrel", 0), 0u) << first;  // TMP as it is set
  EXPECT_TRUE(Exists(dir + "/" + first.substr(first.size() - 14)));
  MakeTempFolder();  // the same seed: the first name is taken
  EXPECT_NE(first, TempFolder);
  EXPECT_STREQ(UnzipFolder, TempFolder);
  TempFolder[0] = 0;
  // A TMP so long that the new folder's path is past what the calls take
  // (the ANSI ones, here): the report names it whole, and no folder of a
  // cut name is made in it.
  std::string deep = dir + "/" + std::string(250 - dir.size(), 'd');
  MakeDir(deep);
  setenv("TMP", deep.c_str(), 1);
  if (!MessageBuffer) AllocStartupBlocks();
  ScriptUser({});
  EXPECT_FALSE(RunGuarded(MakeTempFolder));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].text.find(deep + "\\ostrel"), std::string::npos) << Boxes()[0].text;
  EXPECT_TRUE(std::filesystem::is_empty(deep));
  EXPECT_STREQ(TempFolder, "");
  unsetenv("TMP");
  RemoveTree(dir);
  // No TMP, no TEMP and no Windows folder: the report says that there is
  // no folder, rather than naming an empty one.
  const char *temp = getenv("TEMP");
  std::string keptTemp = temp ? temp : "";
  unsetenv("TEMP");
  PlatformTable saved = Plat;
  Plat.WindowsFolder = [](char *, uint32_t) -> uint32_t { return 0; };
  if (!MessageBuffer) AllocStartupBlocks();
  ScriptUser({});
  EXPECT_FALSE(RunGuarded(MakeTempFolder));
  Plat = saved;
  if (temp) setenv("TEMP", keptTemp.c_str(), 1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text.rfind("No usable TMP, TEMP or Windows TEMP folder", 0), 0u) << Boxes()[0].text;
  EXPECT_STREQ(TempFolder, "");
}
#endif

}  // namespace
