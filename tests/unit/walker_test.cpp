// Extraction runs over archives built byte by byte: what lands on disk, and
// every failure of a run with its words and its code.
#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <map>
#include <set>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

#include "common/abort.h"
#include "platform/callcount.h"
#include "platform/platform.h"
#ifndef _WIN32
#include "platform/host/host.h"
#endif
#include "tests/unit/support.h"

namespace {

class Run : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTempDir();
    image = dir + "/sfx.exe";
    out = dir + "/out";
  }
  RunResult Extract(const std::vector<TestEntry> &entries, std::vector<int> answers = {},
                    const ImageLayout &layout = ImageLayout()) {
    WriteFile(image, BuildImageFromEntries(entries, layout));
    return RunImage(image, out, answers);
  }
  std::string ReadError(int code) {
    return "Error reading " + WinPath(image) +
           ".  Possible cause: bad disk or file transfer error. <" + std::to_string(code) + ">";
  }
  std::string dir, image, out;
};

TEST_F(Run, StoredFilesFoldersAndEmptyFilesLandUnderTheFolder) {
  std::string big(2048 * 3 + 17, 'x');
  for (size_t i = 0; i < big.size(); i++) big[i] = (char)(i * 7);
  std::string name200 = "n/" + std::string(198, 'a');
  RunResult r = Extract({{"top/", ""},
                         {"top/sub/", ""},
                         {"top/sub/a.txt", "hello"},
                         {"empty.bin", ""},
                         {"/lead.txt", "leading separator dropped"},
                         {"big.bin", big},
                         {"exact.bin", std::string(4096, 'e')},
                         {name200, "long name"}});
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.code, RUN_COMPLETED);
  EXPECT_EQ(r.files, 6u);
  EXPECT_TRUE(r.boxes.empty());
  EXPECT_EQ(ReadFile(out + "/top/sub/a.txt"), "hello");
  EXPECT_TRUE(Exists(out + "/empty.bin"));
  EXPECT_EQ(ReadFile(out + "/empty.bin"), "");
  EXPECT_EQ(ReadFile(out + "/lead.txt"), "leading separator dropped");
  EXPECT_EQ(ReadFile(out + "/big.bin"), big);
  EXPECT_EQ(ReadFile(out + "/exact.bin"), std::string(4096, 'e'));
  EXPECT_EQ(ReadFile(out + "/" + name200), "long name");
}

TEST_F(Run, FilesCarryTheEntryTimeAsLocalTime) {
  // Local time is UTC here (scripts/test sets TZ), so the entry's DOS time
  // read as UTC is the file's time.
  // 2025-04-15 13:25:28, and a time whose fields need bringing into range.
  TestEntry plain{"t1.txt", "a"};
  TestEntry clamped{"t2.txt", "b"};
  clamped.time = (uint16_t)((23 << 11) | (59 << 5) | 31);  // seconds field 31 -> 58 s
  clamped.date = (uint16_t)((45 << 9) | (15 << 5) | 0);     // month 15, day 0 -> 2025-12-01
  TestEntry impossible{"t3.txt", "c"};
  impossible.date = (uint16_t)((45 << 9) | (2 << 5) | 30);  // 30 February
  RunResult r = Extract({plain, clamped, impossible});
  ASSERT_EQ(r.code, RUN_COMPLETED);
  EXPECT_EQ(ModifiedTime(out + "/t1.txt"), 1744723528);  // 2025-04-15T13:25:28Z
  EXPECT_EQ(ModifiedTime(out + "/t2.txt"), 1764633598);  // 2025-12-01T23:59:58Z
  EXPECT_GT(ModifiedTime(out + "/t3.txt"), 1764633598);  // kept the time of its writing
}

TEST_F(Run, DataDescriptorsAndFolderDataAreSteppedOver) {
  TestEntry real{"real.txt", "sizes in the local header"};
  real.descriptor = true;
  TestEntry folder{"dir/", "\x03\x00", 8};  // an empty deflate stream
  folder.uncompressedSize = 0;
  RunResult r = Extract({real, folder, {"after.txt", "next"}});
  EXPECT_EQ(r.code, RUN_COMPLETED);
  EXPECT_EQ(ReadFile(out + "/real.txt"), "sizes in the local header");
  EXPECT_TRUE(Exists(out + "/dir"));
  EXPECT_EQ(ReadFile(out + "/after.txt"), "next");
}

TEST_F(Run, StreamedEntryWithZeroLocalSizesIsDamaged) {
  // The walker trusts the local header, whose zero sizes would make an
  // empty file where every reader extracts the descriptor's sizes: the
  // local header disagrees with its listing, and nothing is written.
  TestEntry streamed{"s.txt", "streamed data!!!"};  // exactly 16 bytes of data
  streamed.zeroLocalSizes = true;
  streamed.descriptor = true;
  RunResult r = Extract({streamed});
  EXPECT_EQ(r.code, ABORT_ERROR);
  EXPECT_EQ(r.files, 0u);
  EXPECT_FALSE(Exists(out + "/s.txt"));
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(r.boxes[0].text, kDamaged);
}

TEST_F(Run, WrongMethodWithoutDataCreatesTheFileAndGoesOn) {
  RunResult r = Extract({{"odd.bin", "", 99}, {"next.txt", "n"}});
  EXPECT_EQ(r.code, RUN_COMPLETED);
  EXPECT_EQ(r.files, 2u);
  EXPECT_TRUE(Exists(out + "/odd.bin"));
}

TEST_F(Run, OverwriteQuestionAnswers) {
  MakeDir(out);
  WriteFile(out + "/a.txt", "old a");
  WriteFile(out + "/b.txt", "old b");
  std::vector<TestEntry> entries = {{"a.txt", "new a"}, {"b.txt", "new b"}, {"c.txt", "new c"}};

  RunResult r = Extract(entries, {IDNO, IDYES});
  EXPECT_EQ(r.code, RUN_COMPLETED);
  EXPECT_EQ(r.files, 2u);  // the skipped entry is not counted
  ASSERT_GE(r.boxes.size(), 2u);
  EXPECT_EQ(r.boxes[0].text, "File " + WinPath(out) + "\\a.txt already exists.  Overwrite file?");
  EXPECT_EQ(r.boxes[0].style, (UINT)MB_YESNOCANCEL);
  EXPECT_EQ(ReadFile(out + "/a.txt"), "old a");
  EXPECT_EQ(ReadFile(out + "/b.txt"), "new b");

  r = Extract(entries, {IDCANCEL});
  EXPECT_EQ(r.code, ABORT_CANCEL);
  EXPECT_EQ(r.boxes.size(), 1u);  // Cancel reports nothing more
  EXPECT_EQ(ReadFile(out + "/a.txt"), "old a");

  WriteFile(image, BuildImageFromEntries(entries));
  r = RunImage(image, out, {}, /*overwrite=*/true);
  EXPECT_TRUE(r.boxes.empty());
  EXPECT_EQ(ReadFile(out + "/a.txt"), "new a");
}

// Whether a name is taken is learnt from creating the file: a name taken in
// any form the file system matches must still be asked about, and a No must
// leave what is there.  An encrypted entry is asked about before its
// password is looked at, so a kept file needs no password.
TEST_F(Run, ATakenNameIsAskedAboutAndANoLeavesItAsItWas) {
  TestEntry sealed{"s.txt", "sealed"};
  sealed.password = "pw";
  struct Row {
    const char *what;
    const char *existing;
    TestEntry entry;
  } rows[] = {
      {"the same name", "a.txt", {"a.txt", "new"}},
#ifdef _WIN32
      {"the name in other case", "A.TXT", {"a.txt", "new"}},
#endif
      {"an encrypted entry, no password given", "s.txt", sealed},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    RemoveTree(out);
    MakeDir(out);
    WriteFile(out + "/" + row.existing, "old");
    HoldPassword(nullptr);
    RunResult r = Extract({row.entry, {"b.txt", "b"}}, {IDNO});
    EXPECT_EQ(r.code, RUN_COMPLETED);
    EXPECT_EQ(r.files, 1u);
    ASSERT_GE(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].style, (UINT)MB_YESNOCANCEL);
    EXPECT_EQ(ReadFile(out + "/" + row.existing), "old");
    EXPECT_EQ(ReadFile(out + "/b.txt"), "b");
  }
}

TEST_F(Run, EveryFailureEndsTheRunWithItsWordsAndCode) {
  ImageLayout layout;
  uint32_t base = ImageArchiveOffset(layout);
  std::vector<TestEntry> good = {{"first.txt", "kept"}, {"second.txt", "0123456789"}};
  std::string archive = BuildArchive(good, base);
  size_t second = archive.find(std::string("PK\3\4", 4), 4);
  size_t central = archive.find(std::string("PK\1\2", 4));
  size_t end = archive.find(std::string("PK\5\6", 4));
  size_t secondName = second + 30, secondData = secondName + 10;

  // An archive cut short has no end record where every reader looks for
  // it, so no reader lists anything in it: nothing is written.  (A cut
  // disk of a spanned set is a read error: tests/interop/test_span.py.)
  struct Row {
    const char *what;
    std::string archive;
    std::string text;
    bool firstKept;
  } rows[] = {
      {"signature cut short", archive.substr(0, second + 2), kDamaged, false},
      {"local header cut short", archive.substr(0, second + 20), kDamaged, false},
      {"name cut short", archive.substr(0, secondName + 4), kDamaged, false},
      {"data cut short", archive.substr(0, secondData + 5), kDamaged, false},
      {"central record cut short", archive.substr(0, central + 30), kDamaged, false},
      {"end record cut short", archive.substr(0, end + 10), kDamaged, false},
      {"unknown signature", archive.substr(0, second) + "JUNK" + archive.substr(second + 4),
       "Invalid ZIP header.  Possible cause: file transfer error.", true},
      {"descriptor met as a record",
       archive.substr(0, second) + std::string("PK\7\x08", 4) + archive.substr(second + 4),
       "Invalid ZIP header.  Possible cause: file transfer error.", true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    RemoveTree(out);
    WriteFile(image, BuildImage(row.archive, layout));
    RunResult r = RunImage(image, out);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.code, ABORT_ERROR);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].text, row.text);
    EXPECT_EQ(r.boxes[0].style, (UINT)(MB_OK | MB_ICONERROR));
    EXPECT_EQ(r.boxes[0].caption, "Ostrel Self-Extractor");
    EXPECT_EQ(Exists(out + "/first.txt"), row.firstKept);
    if (row.firstKept) {
      EXPECT_EQ(ReadFile(out + "/first.txt"), "kept");
    }
  }
}

TEST_F(Run, EntryFailuresReportTheirMessage) {
  std::string name201(201, 'n');
  TestEntry encrypted{"secret.txt", "xxxxxxxxxxxxxyz"};
  encrypted.flags = 1;
  TestEntry badCrc{"bad.txt", "damaged"};
  badCrc.crc = 0x12345678;
  TestEntry method{"m.bin", "data", 12};
  std::string outWin;
  struct Row {
    const char *what;
    TestEntry entry;
    std::string text;  // "@" stands for the unzip folder's Windows path
    bool fileStays;
    bool firstKept = true;  // a name the listing cannot hold stops the run before any entry
  } rows[] = {
      {"name of 201 bytes", {name201, "x"},
       "Zip contains filenames longer than are allowed by\nWindows. Ostrel Self-Extractor cannot "
       "process this\nZip file.", false, false},
      {"encrypted without password", encrypted, "No password specified", false},
      {"unsupported method", method, "Unsupported compression method", false},
      {"bad CRC", badCrc,
       "ZIP damaged: file @\\bad.txt: Bad CRC " +
           [] { char b[9]; snprintf(b, 9, "%08x", ReferenceCrc("damaged")); return std::string(b); }() +
           " (should be 12345678).  Possible cause: file transfer error.",
       true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    RemoveTree(out);
    RunResult r = Extract({{"first.txt", "kept"}, row.entry});
    EXPECT_EQ(r.code, ABORT_ERROR);
    ASSERT_EQ(r.boxes.size(), 1u);
    std::string expected = row.text;
    size_t at = expected.find('@');
    if (at != std::string::npos) expected.replace(at, 1, WinPath(out));
    EXPECT_EQ(r.boxes[0].text, expected);
    EXPECT_EQ(Exists(out + "/first.txt"), row.firstKept);
    EXPECT_EQ(Exists(out + "/" + row.entry.name), row.fileStays);
  }
}

TEST_F(Run, LongNameInTheCentralDirectoryIsRefusedToo) {
  ImageLayout layout;
  std::string archive = BuildArchive({{"a.txt", "a"}}, ImageArchiveOffset(layout));
  // Lengthen the central record's name length field to 201.
  size_t central = archive.find(std::string("PK\1\2", 4));
  archive[central + 28] = (char)201;
  WriteFile(image, BuildImage(archive, layout));
  RunResult r = RunImage(image, out);
  EXPECT_EQ(r.code, ABORT_ERROR);
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_NE(r.boxes[0].text.find("Zip contains filenames longer"), std::string::npos);
  // The listing is read first: nothing is written.
  EXPECT_FALSE(Exists(out + "/a.txt"));
}

bool (*realCreateFolder)(const char *);
bool RefuseFolder(const char *path) {
  // The unzip folder itself may be made; nothing below it.
  return strstr(path, "newdir") ? false : realCreateFolder(path);
}

TEST_F(Run, FoldersAndFilesThatCannotBeCreated) {
  // A file where a folder must go, and a folder where the file must go.
  MakeDir(out);
  WriteFile(out + "/blocker", "a file");
  RunResult r = Extract({{"blocker/inside.txt", "x"}});
  EXPECT_EQ(r.code, ABORT_ERROR);
  ASSERT_EQ(r.boxes.size(), 1u);
  // The folder exists as a file, so it is not created, and the file in it
  // cannot be.
  EXPECT_EQ(r.boxes[0].text, "Can't create output file: " + WinPath(out) + "\\blocker\\inside.txt");

  MakeDir(out + "/taken");
  r = Extract({{"taken", "x"}}, {IDYES});
  EXPECT_EQ(r.code, ABORT_ERROR);
  ASSERT_EQ(r.boxes.size(), 2u);
  EXPECT_EQ(r.boxes[1].text, "Can't create output file: " + WinPath(out) + "\\taken");

  realCreateFolder = Plat.CreateFolder;
  Plat.CreateFolder = RefuseFolder;
  r = Extract({{"newdir/x.txt", "x"}});
  Plat.CreateFolder = realCreateFolder;
  EXPECT_EQ(r.code, ABORT_ERROR);
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(r.boxes[0].text,
            "Could not create \"" + WinPath(out) + "\\newdir\" - unzip operation cancelled.");
}

TEST_F(Run, InvalidDriveEndsTheRunBeforeAnythingIsCreated) {
  WriteFile(image, BuildImageFromEntries({{"a/b.txt", "x"}}));
  RunResult r = RunImage(image, "Q:\\out");
  EXPECT_EQ(r.code, ABORT_ERROR);
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(r.boxes[0].text, "Drive Q is not a valid drive, unzip operation cancelled.");
}

// What the unzip folder holds, by name.
std::set<std::string> Listing(const std::string &folder) {
  std::set<std::string> names;
  std::error_code error;
  for (auto &e : std::filesystem::directory_iterator(folder, error))
    names.insert(e.path().filename().u8string());
  return names;
}

TEST_F(Run, NamesThatWouldLeaveTheFolderAreRefusedBeforeAnythingIsMade) {
  // Devices with a blank before the extension, characters Windows refuses
  // ("?" would match abc.txt in the existence test), and an empty name
  // (which would name the unzip folder itself) are refused too.
  const char *names[] = {"../evil.txt", "a/../../evil.txt", "//server/share/x", "\\\\evil",
                         "C:evil.txt",  "a/b:stream",       "dir/con.txt",      "trailing./x",
                         "blank /x",    "../",              "ok/..\\..\\x",     "NUL .txt",
                         "dir/COM1 .log", "con .txt",       "a?c.txt",          "dir/*",
                         "a<b>",        "",                 "dir/CONOUT$"};
  for (const char *name : names) {
    SCOPED_TRACE(name);
    RemoveTree(out);
    RunResult r = Extract({{"abc.txt", "kept"}, {name, "payload"}});
    EXPECT_EQ(r.code, ABORT_ERROR);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].text,
              std::string("Invalid file name ") + name + " - unzip operation cancelled.");
    EXPECT_EQ(ReadFile(out + "/abc.txt"), "kept");
    EXPECT_FALSE(Exists(dir + "/evil.txt"));
    EXPECT_EQ(Listing(out), std::set<std::string>{"abc.txt"});
  }
}

// A name as Listing finds it: in the ANSI form the page's bytes on the
// host; UTF-8 under Windows, whose file system keeps names in Unicode, and
// in the UTF-8 form.
std::string OnDisk(const std::string &utf8) {
  if (Plat.TextIsUtf8() || NativeUtf8Texts()) return utf8;
  char ansi[256];
  return Plat.UnicodeToAnsi(utf8.data(), (uint32_t)utf8.size(), ansi, sizeof ansi, true) ? ansi : "";
}

// UTF-8 names, marked by bit 11 or given by a record whose CRC matches the
// stored name, are checked as a stored name is.  Where the run's texts are
// UTF-8 (the NT family's wide calls) any such name arrives exactly; in the
// ANSI form (code page 1252, on the host as under Wine) only where the page
// holds it exactly.  Anything else ends the run before the entry is made.
TEST_F(Run, UnicodeNamesArriveExactlyOrEndTheRun) {
  const uint16_t utf8 = 0x800;
  const std::string cafe = "Caf\xC3\xA9.txt", pe = "\xD0\x9F.txt", refused = "";
  const std::string wideBackslash = "a\xEF\xBC\xBC" "b.txt", emoji = "\xF0\x9F\x98\x80.txt";
  struct Row {
    const char *what;
    std::string name;
    uint16_t flags;
    std::string extra;
    std::string created;  // in UTF-8; empty: the run ends on this entry
    bool pageLacksIt = false;  // refused in the ANSI form only
  } rows[] = {
      {"marked", cafe, utf8, "", cafe},
      {"marked ASCII", "plain.txt", utf8, "", "plain.txt"},
      {"marked, not in the page", pe, utf8, "", pe, true},
      {"marked, an emoji", emoji, utf8, "", emoji, true},
      {"marked, a full-width backslash", wideBackslash, utf8, "", wideBackslash, true},
      {"marked, an overlong slash", "..\xC0\xAF" "x.txt", utf8, "", refused},
      {"marked, an overlong dot", "\xE0\x80\xAE\xE0\x80\xAE/x.txt", utf8, "", refused},
      {"marked, a surrogate", "\xED\xA0\x80.txt", utf8, "", refused},
      {"marked, past U+10FFFF", "\xF4\x90\x80\x80.txt", utf8, "", refused},
      {"marked, cut short", "a.tx\xC3", utf8, "", refused},
      {"marked, leaving the folder", "..\\x.txt", utf8, "", refused},
      {"marked, a device", "dir/CON.txt", utf8, "", refused},
      {"record", "Cafe.txt", 0, UnicodePath("Cafe.txt", cafe), cafe},
      {"record of another name", "Cafe.txt", 0, UnicodePath("Other.txt", cafe), "Cafe.txt"},
      {"record of another version", "Cafe.txt", 0, UnicodePath("Cafe.txt", cafe, 2), "Cafe.txt"},
      {"record after another", "Cafe.txt", 0,
       std::string("\x55\x54\x05\x00\x01\x00\x00\x00\x00", 9) + UnicodePath("Cafe.txt", cafe),
       cafe},
      {"record leaving the folder", "safe.txt", 0, UnicodePath("safe.txt", "../x.txt"), refused},
      {"record not in the page", "x.txt", 0, UnicodePath("x.txt", pe), pe, true},
      {"marked, a device in UTF-8", "COM\xC2\xB9.txt", utf8, "", refused},
      {"record, an overlong slash", "x.txt", 0, UnicodePath("x.txt", "a\xC0\xAF" "b"), refused},
      {"marked over a record", cafe, utf8, UnicodePath(cafe, "other.txt"), cafe},
  };
  for (bool utf8Texts : {true, false})
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.what) + (utf8Texts ? ", UTF-8 texts" : ", ANSI texts"));
    TextForm form(utf8Texts);
    RemoveTree(out);
    TestEntry entry(row.name, "payload");
    entry.flags = row.flags;
    entry.extra = row.extra;
    RunResult r = Extract({{"abc.txt", "kept"}, entry});
    if (row.created.empty() || (row.pageLacksIt && !utf8Texts)) {
      EXPECT_EQ(r.code, ABORT_ERROR);
      ASSERT_EQ(r.boxes.size(), 1u);
      EXPECT_EQ(r.boxes[0].text.rfind("Invalid file name ", 0), 0u) << r.boxes[0].text;
      EXPECT_EQ(Listing(out), std::set<std::string>{"abc.txt"});
    } else {
      EXPECT_EQ(r.code, RUN_COMPLETED);
      EXPECT_TRUE(r.boxes.empty()) << r.boxes[0].text;
      EXPECT_EQ(Listing(out), (std::set<std::string>{"abc.txt", OnDisk(row.created)}));
    }
  }
  // A record whose name could not be the stored one's in any page.
  RemoveTree(out);
  TestEntry entry("x.txt", "payload");
  entry.extra = UnicodePath("x.txt", std::string(601, 'a'));
  RunResult r = Extract({entry});
  EXPECT_EQ(r.code, ABORT_ERROR);
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(r.boxes[0].text.rfind("Zip contains filenames longer", 0), 0u) << r.boxes[0].text;
}

#ifndef _WIN32
// The host's code page for the run's names: a run starts on 1252, so the
// page is set as a name is converted, in either direction, while one of
// these lives.
UINT RunPage;
PlatformTable Real;
uint32_t UnicodeToAnsiUnderRunPage(const char *text, uint32_t length, char *buffer,
                                   uint32_t size, bool exact) {
  HostSetCodePage(RunPage);
  return Real.UnicodeToAnsi(text, length, buffer, size, exact);
}
uint32_t AnsiToUnicodeUnderRunPage(const char *text, uint32_t length, char *buffer,
                                   uint32_t size, bool exact) {
  HostSetCodePage(RunPage);
  return Real.AnsiToUnicode(text, length, buffer, size, exact);
}
struct PageOfTheRun {
  PageOfTheRun() {
    Real = Plat;
    Plat.UnicodeToAnsi = UnicodeToAnsiUnderRunPage;
    Plat.AnsiToUnicode = AnsiToUnicodeUnderRunPage;
  }
  ~PageOfTheRun() {
    Plat.UnicodeToAnsi = Real.UnicodeToAnsi;
    Plat.AnsiToUnicode = Real.AnsiToUnicode;
    HostSetCodePage(1252);
  }
};

// Under other pages: their own bytes, a double-byte character whose second
// byte is 5C stays one character, and 932's yen sign, which the page would
// write as "\", is refused.
TEST_F(Run, UnicodeNamesTakeTheBytesOfThePageTheyRunUnder) {
  struct Row {
    UINT page;
    std::string name, created;  // empty: refused
  } rows[] = {
      {1251, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt",
       "\xCF\xF0\xE8\xE2\xE5\xF2.txt"},
      {932, "\xE8\xA1\xA8.txt", "\x95\x5C.txt"},
      {932, "a\xC2\xA5" "b.txt", ""},
      {1253, "\xCE\xB1.txt", "\xE1.txt"},
  };
  PageOfTheRun page;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    RunPage = row.page;
    RemoveTree(out);
    TestEntry entry(row.name, "payload");
    entry.flags = 0x800;
    RunResult r = Extract({entry});
    if (row.created.empty()) {
      EXPECT_EQ(r.code, ABORT_ERROR);
      EXPECT_EQ(Listing(out), std::set<std::string>{});
    } else {
      EXPECT_EQ(r.code, RUN_COMPLETED);
      EXPECT_EQ(Listing(out), std::set<std::string>{row.created});
    }
  }
}

// Where the run's texts are UTF-8, a stored name of the page is read as the
// system's ANSI calls read it, so it names the file it always named: a
// double-byte character whose second byte is 5C stays one character, and a
// lead byte without its second byte is no name.
TEST_F(Run, StoredNamesOfThePageArriveAsTheAnsiCallsReadThem) {
  struct Row {
    UINT page;
    std::string stored, created;  // created in UTF-8; empty: refused
  } rows[] = {
      {1252, "Caf\xE9.txt", "Caf\xC3\xA9.txt"},
      {1251, "\xCF\xF0\xE8\xE2\xE5\xF2.txt",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt"},
      {932, "\x95\x5C.txt", "\xE8\xA1\xA8.txt"},
      {932, "a.tx\x95", ""},
      {932, "\x95/x.txt", ""},
  };
  TextForm form(true);
  PageOfTheRun page;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.stored);
    RunPage = row.page;
    RemoveTree(out);
    RunResult r = Extract({{row.stored, "payload"}});
    if (row.created.empty()) {
      EXPECT_EQ(r.code, ABORT_ERROR);
      ASSERT_EQ(r.boxes.size(), 1u);
      EXPECT_EQ(r.boxes[0].text.rfind("Invalid file name ", 0), 0u) << r.boxes[0].text;
      EXPECT_EQ(Listing(out), std::set<std::string>{});
    } else {
      EXPECT_EQ(r.code, RUN_COMPLETED);
      EXPECT_EQ(Listing(out), std::set<std::string>{row.created});
      EXPECT_EQ(ReadFile(out + "/" + row.created), "payload");
    }
  }
}
#endif

// The wide calls take paths of up to 32,767 characters; the ANSI calls
// none of MAX_PATH or more, and such a path is refused before anything of
// it is made, never cut into another.
TEST_F(Run, LongPathsUnzipThroughTheWideCallsAndAreRefusedWhole) {
  std::string name = std::string(100, 'f') + "/" + std::string(99, 'g');  // 200 bytes
  std::string folder = std::string(100, 'f') + "/" + std::string(98, 'h') + "/";  // 200 too
  WriteFile(image, BuildImageFromEntries({{"short.txt", "s"}, {name, "x"}, {folder, ""}}));
  for (bool utf8Texts : {true, false}) {
    SCOPED_TRACE(utf8Texts ? "UTF-8 texts" : "ANSI texts");
    TextForm form(utf8Texts);
    // A folder 300 deep; in the ANSI form one that takes short.txt.
    std::string deep = out;
    for (int i = 0; i < (utf8Texts ? 3 : 1); i++) deep += "/" + std::string(100, (char)('d' + i));
    RemoveTree(out);
    RunResult r = RunImage(image, deep);
    if (utf8Texts) {
      EXPECT_EQ(r.code, RUN_COMPLETED);
      EXPECT_TRUE(r.boxes.empty()) << r.boxes[0].text;
      std::error_code e;
      EXPECT_EQ(std::filesystem::file_size(std::filesystem::u8path(deep + "/" + name), e), 1u);
      EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(deep + "/" + folder), e));
    } else {
      EXPECT_EQ(r.code, ABORT_ERROR);
      ASSERT_EQ(r.boxes.size(), 1u);
      EXPECT_EQ(r.boxes[0].text.rfind("Can't create output file: ", 0), 0u) << r.boxes[0].text;
      EXPECT_EQ(ReadFile(deep + "/short.txt"), "s");
      EXPECT_EQ(Listing(deep + "/" + std::string(100, 'f')), std::set<std::string>{});
    }
  }
}

// Platform failures that a real disk or file gives only rarely, made with
// the platform table.
int failWriteAt, writes;
int32_t (*realWrite)(PlatFile, const void *, uint32_t);
int32_t CountingWrite(PlatFile f, const void *b, uint32_t n) {
  if (++writes == failWriteAt) return realWrite(f, b, n / 2);  // a full disk takes part of it
  return realWrite(f, b, n);
}

uint32_t (*realSeek)(PlatFile, int32_t, int);
uint32_t WrongFirstSeek(PlatFile f, int32_t offset, int origin) {
  uint32_t at = realSeek(f, offset, origin);
  return origin == FROM_START && offset == (int32_t)ImageArchiveOffset(ImageLayout()) ? at + 1 : at;
}

TEST_F(Run, ShortWriteReportsAFullDiskAndKeepsThePartialFile) {
  std::string data(5000, 'w');
  realWrite = Plat.Write;
  Plat.Write = CountingWrite;
  writes = 0;
  failWriteAt = 2;
  RunResult r = Extract({{"w.bin", data}});
  Plat.Write = realWrite;
  EXPECT_EQ(r.code, ABORT_ERROR);
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(r.boxes[0].text,
            "Error writing to " + WinPath(out) + "\\w.bin.  Possible cause: disk full.");
  EXPECT_EQ(ReadFile(out + "/w.bin").size(), 2048u + 1024u);
}

#ifndef _WIN32
// The host backend's write-behind cache and disk reservation.

// A file size limit is one failure the host's disk reservation cannot see
// coming: it shows only when the write-behind cache goes out, after the
// engine has checksummed the bytes from memory.
TEST_F(Run, AWriteThatFailsWhenTheCacheGoesOutIsAWriteError) {
  WriteFile(image, BuildImageFromEntries({{"big.bin", std::string(200000, 'l')}}));
  struct rlimit old, limit;
  getrlimit(RLIMIT_FSIZE, &old);
  limit = old;
  limit.rlim_cur = 102400;
  void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);  // a failed write, as on Windows
  setrlimit(RLIMIT_FSIZE, &limit);
  RunResult r = RunImage(image, out);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, handler);
  EXPECT_EQ(r.code, ABORT_ERROR);
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(r.boxes[0].text,
            "Error writing to " + WinPath(out) + "\\big.bin.  Possible cause: disk full.");
}

std::string Patterned(uint32_t size) {
  std::string data(size, 'r');
  for (uint32_t i = 0; i < size; i++) data[i] = (char)(i * 13 + i / 251);
  return data;
}

// The host reserves disk blocks ahead of buffered bytes, up to the size the
// local header announces; a finished file keeps none of them beyond the file
// system's own rounding, also when the header's size is wrong either way.
TEST_F(Run, FinishedFilesHoldNoDiskBeyondTheirData) {
  std::vector<TestEntry> entries;
  for (uint32_t size : {1u, 2048u, 2049u, (1u << 20) + 1u})
    entries.push_back({"r" + std::to_string(size) + ".bin", Patterned(size)});
  const struct {
    const char *name;
    uint32_t size, announced;
  } wrong[] = {{"over.bin", 5000, 3u << 20}, {"under.bin", 300000, 10}, {"none.bin", 5000, 0}};
  for (const auto &w : wrong) {
    entries.push_back({w.name, Patterned(w.size)});
    entries.back().uncompressedSize = w.announced;
  }
  RunResult r = Extract(entries);
  ASSERT_EQ(r.code, RUN_COMPLETED);
  for (const TestEntry &e : entries) {
    EXPECT_EQ(ReadFile(out + "/" + e.name), e.data) << e.name;
    struct stat st;
    ASSERT_EQ(stat((out + "/" + e.name).c_str(), &st), 0) << e.name;
    uint64_t block = (uint64_t)st.st_blksize;
    uint64_t rounded = (e.data.size() + block - 1) / block * block;
    EXPECT_LE((uint64_t)st.st_blocks * 512, rounded) << e.name;
  }
}
// A real full disk: a small file system mounted for the test, one in memory
// and one ext4 in a file (it needs the right to mount; without it the test
// is skipped).  The entry that fills the disk is the one reported, whether
// its data was cached behind a reservation or written at once; what it
// wrote before is on disk as it came, and the files before it are whole.
class FullDisk : public Run, public ::testing::WithParamInterface<const char *> {
 protected:
  void SetUp() override {
    Run::SetUp();
    MakeDir(out);
    std::string kind = GetParam(), command;
    if (kind == "tmpfs") {
      command = "mount -t tmpfs -o size=1m ostrel-test " + out;
    } else {
      // No blocks kept for the administrator: the tests may run as one.
      command = "truncate -s 8m " + dir + "/disk && mkfs.ext4 -q -F -m 0 " + dir +
                "/disk && mount -o loop " + dir + "/disk " + out;
    }
    mounted = system((command + " >/dev/null 2>&1").c_str()) == 0;
    if (!mounted) GTEST_SKIP() << "no right to mount a file system";
    struct statvfs fs;
    ASSERT_EQ(statvfs(out.c_str(), &fs), 0);
    room = (uint32_t)(fs.f_bavail * fs.f_frsize);
  }
  void TearDown() override {
    if (!mounted) return;
    EXPECT_EQ(system(("umount " + out).c_str()), 0);
  }
  bool mounted = false;
  uint32_t room = 0;
};

INSTANTIATE_TEST_SUITE_P(Host, FullDisk, ::testing::Values("tmpfs", "ext4"));

TEST_P(FullDisk, TheEntryThatFillsTheDiskIsReportedAndItsWrittenPartKept) {
  const struct {
    const char *label;
    uint32_t first, second;  // in 1/16 of the room; the second entry finds the disk full
    bool filled;             // the disk is filled up before the run
  } cases[] = {
      {"cached behind a reservation", 10, 32, false},
      {"announced larger than the room left", 5, 16, false},
      {"one write into a full disk", 0, 0, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    for (const char *name : {"/a.bin", "/b.bin", "/filler"}) RemoveTree(out + name);
    uint32_t filled = 0;
    if (c.filled) {
      std::string block(4096, 'f');
      FILE *filler = fopen((out + "/filler").c_str(), "wb");
      ASSERT_TRUE(filler);
      setvbuf(filler, nullptr, _IONBF, 0);
      // Once written out, ext4 finds room that it held back for its own
      // records while the data waited: filled again until it takes no more.
      for (int round = 0; round < 3; round++) {
        while (fwrite(block.data(), 1, block.size(), filler) == block.size()) filled += 4096;
        clearerr(filler);
        fsync(fileno(filler));
      }
      std::string last(4096, 'f');
      for (uint32_t n = 2048; n; n /= 2)
        while (fwrite(last.data(), 1, n, filler) == n) filled += n;
      fclose(filler);
    }
    std::string a = Patterned(room / 16 * c.first), b = Patterned(c.filled ? 100 : room / 16 * c.second);
    RunResult r = Extract({{"a.bin", a}, {"b.bin", b}, {"c.bin", "never"}});
    EXPECT_EQ(r.code, ABORT_ERROR);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].text,
              "Error writing to " + WinPath(out) + "\\b.bin.  Possible cause: disk full.");
    EXPECT_EQ(ReadFile(out + "/a.bin"), a);
    std::string kept = ReadFile(out + "/b.bin");
    EXPECT_EQ(kept, b.substr(0, kept.size()));
    // The disk was full, not merely short of a reservation ahead of the data
    // (the file system's own records take a few blocks).
    EXPECT_GE(filled + a.size() + kept.size() + 65536, room) << kept.size();
    EXPECT_FALSE(Exists(out + "/c.bin"));
  }
}

// A header that announces more than the disk has room for: the reservation
// is refused, yet may have taken what room there was (ext4 keeps it).  The
// file still gives back everything past its data, so the next entry fits.
TEST_P(FullDisk, AnOverstatedSizeLeavesTheRoomToTheNextEntry) {
  std::string a = Patterned(room / 8), b = Patterned(room / 4 * 3);
  std::vector<TestEntry> entries = {{"a.bin", a}, {"b.bin", b}};
  entries[0].uncompressedSize = room * 2;
  RunResult r = Extract(entries);
  EXPECT_EQ(r.code, RUN_COMPLETED);
  EXPECT_TRUE(r.boxes.empty()) << r.boxes[0].text;
  EXPECT_EQ(ReadFile(out + "/a.bin"), a);
  EXPECT_EQ(ReadFile(out + "/b.bin"), b);
}
#endif

TEST_F(Run, WrongPositionAtTheArchiveStartIsAnIoError) {
  realSeek = Plat.Seek;
  Plat.Seek = WrongFirstSeek;
  RunResult r = Extract({{"a.txt", "x"}});
  Plat.Seek = realSeek;
  EXPECT_EQ(r.code, ABORT_ERROR);
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(r.boxes[0].text, "I/O error on file.  Possible cause: file transfer error.");
}

}  // namespace

// What a run costs in platform calls, fixed so that it cannot creep back:
// per file, an entry in a folder the run already made or found probes
// nothing, not even its own name (creating the file is the look); per
// megabyte, one read, one write and one look at the message queue per 2 KiB
// block.
class Calls : public Run {
 protected:
  void TearDown() override { CountRunCalls = false; }
  RunResult CountedExtract(const std::vector<TestEntry> &entries) {
    CountRunCalls = true;
    RunResult r = Extract(entries);
    CountRunCalls = false;
    return r;
  }
  void Expect(const std::vector<std::pair<const char *, uint32_t>> &table) {
    for (const auto &row : table) EXPECT_EQ(CallCount(row.first), row.second) << row.first;
  }
};

TEST_F(Calls, PerFile) {
  std::vector<TestEntry> entries;
  for (const char *folder : {"a/", "a/b/", "c/"})
    for (int i = 0; i < 10; i++) entries.push_back({folder + std::to_string(i) + ".txt", "tiny"});
  MakeDir(out);
  RunResult r = CountedExtract(entries);
  ASSERT_EQ(r.code, RUN_COMPLETED);
  EXPECT_EQ(r.files, 30u);
  // The first entry probes the unzip folder and each folder above it; after
  // that each new folder costs one probe and one creation.
  std::string folder = WinPath(out);
  uint32_t above = 0;
  for (char c : folder) above += c == '\\';
  const uint32_t files = 30;
  Expect({{"FindFile", above + 3},
          {"CreateFolder", 3},
          {"DriveType", 1},
          {"CreateWrite", files},
          {"Write", files},
          {"Close", files},
          {"SetFileTimes", files},
          {"DosToFileTime", files},
          {"LocalToUtc", files},
          {"PeekMessage", files},
          // Signature, header, name and data of each entry; signature and
          // record of each central directory record; the end record.  The
          // listing read first: the file's tail, the end record, and each
          // central record and its name.
          {"Read", 4 * files + 2 * files + 2 + 2 + 2 * files},
          // To the archive's start; the listing: the file's end, its tail,
          // the end record, the directory, the directory's end; the place
          // of each record the walk meets, and a step over each central
          // name, which the listing has read (within the bytes read ahead:
          // no system call on Windows).
          {"Seek", 1 + 5 + 2 * files + files + 1},
          {"OpenRead", 0},
          {"MessageBox", 0},
          // The image carries no zone identifier: nothing to pass on.
          {"WriteNamedStream", 0}});
}

// An extra field is read, not passed over by a move: one read in place of
// the move, which the same entries without the field do not make either.
// Its UTC time spares the conversions of the DOS time.
TEST_F(Calls, PerFileWithUtcTimes) {
  const char *names[] = {"Read", "Seek", "SetFileTimes", "DosToFileTime", "LocalToUtc"};
  std::map<std::string, uint32_t> plain, timed;
  for (bool withField : {false, true}) {
    std::vector<TestEntry> entries;
    for (int i = 0; i < 10; i++) {
      entries.push_back({std::to_string(i) + ".txt", "tiny"});
      if (withField) entries.back().extra = std::string("\x55\x54\x05\x00\x01\x00\xF1\x53\x65", 9);
    }
    out = dir + (withField ? "/timed" : "/plain");
    MakeDir(out);
    RunResult r = CountedExtract(entries);
    ASSERT_EQ(r.code, RUN_COMPLETED);
    for (const char *name : names) (withField ? timed : plain)[name] = CallCount(name);
  }
  // The field is in both headers: the listing reads the central one (a
  // Unicode path record there would name the entry), the walk the local
  // one, and steps over the central one within the bytes read ahead.
  const uint32_t files = 10;
  EXPECT_EQ(timed["Read"], plain["Read"] + 2 * files);
  EXPECT_EQ(timed["Seek"], plain["Seek"] + files);
  EXPECT_EQ(timed["SetFileTimes"], files);
  EXPECT_EQ(plain["DosToFileTime"], files);
  EXPECT_EQ(plain["LocalToUtc"], files);
  EXPECT_EQ(timed["DosToFileTime"], 0u);
  EXPECT_EQ(timed["LocalToUtc"], 0u);
}

TEST_F(Calls, PerMegabyte) {
  const uint32_t blocks = 512;
  RunResult r = CountedExtract({{"big.bin", std::string(blocks * 2048, 'm')}});
  ASSERT_EQ(r.code, RUN_COMPLETED);
  Expect({{"Read", blocks + 3 + 2 + 2 + 2 + 2}, {"Write", blocks}, {"PeekMessage", blocks}});
}

// The folder memory must never hide a folder that went away: a box gives the
// user time to remove it (here, as the overwrite question is about to be
// asked), and a new run starts from nothing.
std::string RemovedWhenAsked;
bool (*realFindFile)(const char *, bool *, char *, uint32_t);
bool RemoveFolderOnQuestion(const char *path, bool *isFolder, char *longName, uint32_t size) {
  bool found = realFindFile(path, isFolder, longName, size);
  std::string p = path;
  if (found && p.size() > 5 && p.compare(p.size() - 5, 5, "x.txt") == 0)
    RemoveTree(RemovedWhenAsked);
  return found;
}

TEST_F(Run, FoldersGoneWhileTheUserWasAskedOrBetweenRunsAreMadeAgain) {
  MakeDir(out);
  MakeDir(out + "/a");
  WriteFile(out + "/a/x.txt", "old");
  RemovedWhenAsked = out + "/a";
  realFindFile = Plat.FindFile;
  Plat.FindFile = RemoveFolderOnQuestion;
  RunResult r = Extract({{"a/w.txt", "w"}, {"a/x.txt", "new"}, {"a/y.txt", "y"}}, {IDNO});
  Plat.FindFile = realFindFile;
  EXPECT_EQ(r.code, RUN_COMPLETED);
  EXPECT_EQ(r.files, 2u);
  EXPECT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(ReadFile(out + "/a/y.txt"), "y");

  RemoveTree(out + "/a");
  r = Extract({{"a/z.txt", "z"}});
  EXPECT_EQ(r.code, RUN_COMPLETED);
  EXPECT_EQ(ReadFile(out + "/a/z.txt"), "z");
}

// The archive as the engine reads it, through whatever the backend does to
// read fewer, larger pieces: small reads, steps forward over extra fields,
// reads across the backend's pieces, a jump back to the start, a step past
// everything read so far, the short read at the end, and a second file
// opened while the archive is open.
TEST(ArchiveReads, GiveTheBytesAndPositionsOfTheFile) {
  std::string dir = MakeTempDir();
  std::string bytes(70001, 0);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (char)(i * 7 + i / 253);
  WriteFile(dir + "/a.bin", bytes);
  WriteFile(dir + "/b.bin", "second file");
  PlatFile file = Plat.OpenRead(WinPath(dir + "/a.bin").c_str(), SHARE_DENY_WRITE);
  ASSERT_NE(file, NO_FILE);
  enum { READ, STEP, JUMP, OTHER };
  struct Step {
    int what;
    uint32_t count;  // bytes to read, to step or the position to jump to
    uint32_t at;     // the position after the step
  } steps[] = {
      {READ, 4, 4},          {READ, 26, 30},         {STEP, 28, 58},
      {READ, 2048, 2106},    {OTHER, 0, 2106},       {STEP, 14000, 16106},
      {READ, 2048, 18154},   {JUMP, 0, 0},           {READ, 19, 19},
      {STEP, 40000, 40019},  {READ, 30000, 70001},   {READ, 10, 70001},
      {JUMP, 69990, 69990},  {READ, 2048, 70001},    {JUMP, 16383, 16383},
      {READ, 2, 16385},
  };
  uint32_t at = 0;
  for (const Step &s : steps) {
    SCOPED_TRACE(std::to_string(s.what) + " " + std::to_string(s.count));
    if (s.what == READ) {
      std::string got(s.count, '?');
      int32_t n = Plat.Read(file, &got[0], s.count);
      ASSERT_EQ(n, (int32_t)(s.at - at));
      EXPECT_EQ(got.substr(0, (size_t)n), bytes.substr(at, (size_t)n));
    } else if (s.what == STEP) {
      EXPECT_EQ(Plat.Seek(file, (int32_t)s.count, FROM_CURRENT), s.at);
    } else if (s.what == JUMP) {
      EXPECT_EQ(Plat.Seek(file, (int32_t)s.count, FROM_START), s.at);
    } else {
      PlatFile other = Plat.OpenRead(WinPath(dir + "/b.bin").c_str(), SHARE_DENY_NONE);
      ASSERT_NE(other, NO_FILE);
      char text[32] = {};
      EXPECT_EQ(Plat.Read(other, text, sizeof text), 11);
      EXPECT_STREQ(text, "second file");
      EXPECT_TRUE(Plat.Close(other));
    }
    at = s.at;
  }
  EXPECT_TRUE(Plat.Close(file));
  RemoveTree(dir);
}

// Output files as the engine writes them, through whatever the backend does
// to write fewer, larger pieces: the bytes of every write in order, whatever
// the sizes (the engine's blocks, pieces across the backend's, one larger
// than any buffer), a second file written meanwhile, and the times set after
// the last write kept by the file.
TEST(OutputWrites, KeepTheBytesInOrderAndTheTimesSet) {
  std::string dir = MakeTempDir();
  std::string bytes(300000, 0);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (char)(i * 13 + i / 251);
  const uint32_t pieces[] = {2048, 2048, 1, 61439, 2048, 4096, 70000, 2048, 65536, 5, 90731};
  PlatFile file = Plat.CreateWrite(WinPath(dir + "/a.bin").c_str(), (uint32_t)bytes.size(), false);
  ASSERT_NE(file, NO_FILE);
  uint32_t at = 0;
  for (uint32_t n : pieces) {
    EXPECT_EQ(Plat.Write(file, bytes.data() + at, n), (int32_t)n);
    at += n;
    if (at == 4097) {
      PlatFile other = Plat.CreateWrite(WinPath(dir + "/b.bin").c_str(), 11, false);
      ASSERT_NE(other, NO_FILE);
      EXPECT_EQ(Plat.Write(other, "second file", 11), 11);
      EXPECT_TRUE(Plat.Close(other));
    }
  }
  ASSERT_EQ(at, bytes.size());
  FILETIME local, utc;
  ASSERT_TRUE(Plat.DosToFileTime((2001 - 1980) << 9 | 2 << 5 | 3, 4 << 11 | 5 << 5 | 3, &local));
  ASSERT_TRUE(Plat.LocalToUtc(&local, &utc));
  EXPECT_TRUE(Plat.SetFileTimes(file, &utc));
  EXPECT_TRUE(Plat.Close(file));
  EXPECT_EQ(ReadFile(dir + "/a.bin"), bytes);
  EXPECT_EQ(ReadFile(dir + "/b.bin"), "second file");
  int64_t ticks = (int64_t)((uint64_t)utc.dwHighDateTime << 32 | utc.dwLowDateTime);
  EXPECT_EQ(ModifiedTime(dir + "/a.bin"), ticks / 10000000 - 11644473600LL);
  RemoveTree(dir);
}

// Bytes that cannot be stored (a device that is always full) are never
// taken for stored: a write fails, or the file's times or its close report
// them, before the next file is begun.
TEST(OutputWrites, BytesThatCannotBeStoredFailTheirFile) {
#ifdef _WIN32
  const std::string full = "Z:\\dev\\full";
#else
  const std::string full = WinPath("/dev/full");
#endif
  std::string bytes(70000, 'x');
  const struct {
    const char *label;
    uint32_t piece, count;
    bool stamp;
  } cases[] = {
      {"one small write, then the times", 100, 1, true},
      {"one small write, closed at once", 100, 1, false},
      {"blocks past any buffer", 2048, 34, false},
      {"one write larger than any buffer", 70000, 1, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    PlatFile file = Plat.CreateWrite(full.c_str(), c.piece * c.count, false);
    ASSERT_NE(file, NO_FILE);
    bool failed = false;
    for (uint32_t i = 0; i < c.count && !failed; i++)
      failed = Plat.Write(file, bytes.data(), c.piece) != (int32_t)c.piece;
    FILETIME time = {0x12345678u, 0x01c00000u};
    if (c.stamp && !failed) failed = !Plat.SetFileTimes(file, &time);
    failed |= !Plat.Close(file);
    EXPECT_TRUE(failed);
  }
}
