// Start-up from the image checks to the hand-over to the dialog: each way
// out in its order, with its box and its exit code, and the state start-up
// leaves for the dialog.
#include <gtest/gtest.h>

#include "extract/output.h"
#include "platform/platform.h"
#include "startup/cmdline.h"
#include "startup/image.h"
#include "startup/startup.h"
#include "tests/unit/support.h"

namespace {

// Expected texts of the two non-corruption boxes, compared whole.
const char kIncomplete[] =
    "This is an incomplete self-extractor;\nplease re-create the file and try again.";
const char kNeedsWin95[] = "This 32-bit self-extracting Zip file requires Windows 95, 98 or NT";

uint32_t VersionValue;
// Version and code-page answers that each test sets before start-up asks for them.
uint32_t FakeVersion() { return VersionValue; }
UINT CodePageValue;
UINT FakeCodePage() { return CodePageValue; }

// SetUp installs a version and code page under which start-up goes on, in a fresh folder. TearDown
// restores Plat.
class StartUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = Plat;
    VersionValue = 0x1DB10106;  // the NT family, 6.1
    CodePageValue = 1252;
    Plat.Version = FakeVersion;
    Plat.CodePage = FakeCodePage;
    dir = MakeTempDir();
    path = dir + "/sfx.exe";
  }
  void TearDown() override { Plat = saved; }
  // With flip >= 0, bit 0 of the byte at that offset is inverted before the image is written.
  // Example: flip = 0x50 changes one byte inside the stub.
  std::string Build(ImageLayout layout = ImageLayout(), long flip = -1) {
    std::string bytes = BuildImageFromEntries({{"a.txt", "alpha"}}, layout);
    if (flip >= 0) bytes[flip] ^= 1;
    WriteFile(path, bytes);
    return path;
  }
  PlatformTable saved;
  std::string dir, path;
};

// One row per way out, in the order start-up meets them.
TEST_F(StartUpTest, EachWayOutShowsItsBoxAndNothingAfter) {
  ImageLayout crc;
  crc.stubCrc = true;
  // The third header string, a start-up message, is never reached by any row. The fifth string is
  // the text that -info shows.
  crc.headerStrings = {"", "", "never shown", "", "info"};
  ImageLayout incomplete;
  // A zero marker makes the image count as incomplete.
  incomplete.completeMarker = 0;
  incomplete.headerStrings = crc.headerStrings;
  struct Row {
    const char *what;
    ImageLayout layout;
    long flip;
    uint32_t version;
    const char *tail;
    const char *text;
    UINT style;
    int exitCode;
  } rows[] = {
      {"stub CRC", crc, 0x50, 0x1DB10106, "-info", kCorrupt, MB_OK | MB_ICONERROR, 2},
      {"entry point", crc, 0x80 + 40, 0x1DB10106, "-info", kCorrupt, MB_OK | MB_ICONERROR, 2},
      {"-info wins over what follows", incomplete, -1, 0x80000003, "x -info", "info", MB_OK, 0},
      {"Win32s", crc, -1, 0x80000003, "", kNeedsWin95, MB_OK, 2},
      {"incomplete", incomplete, -1, 0x1DB10106, "", kIncomplete, MB_OK | MB_ICONERROR, 2},
  };
  // Every row must stop start-up with exactly one box, carrying the shared caption. Later rows
  // pass the checks that stop earlier rows, so each row proves what is checked before it.
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    VersionValue = row.version;
    RunResult r = RunImage(Build(row.layout, row.flip), "", {}, false, row.tail);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.exitCode, row.exitCode);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].text, row.text);
    EXPECT_EQ(r.boxes[0].caption, "Ostrel Self-Extractor");
    EXPECT_EQ(r.boxes[0].style, row.style);
  }
}

TEST_F(StartUpTest, EntryPointAndEndRecordGiveMessage39) {
  std::string bytes = BuildImageFromEntries({{"a.txt", "alpha"}});
  // Cutting 20 bytes leaves only part of the end record, which gives the damaged-file text instead
  // of the corrupt-header text.
  WriteFile(path, bytes.substr(0, bytes.size() - 20));  // the end record cut after 2 bytes
  RunResult r = RunImage(path, "", {}, false, "-info");
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(r.boxes[0].text, kDamaged);
  EXPECT_EQ(r.exitCode, 2);
  // Flipping the byte after the one in the "entry point" row gives message 39 rather than
  // kCorrupt.
  r = RunImage(Build(ImageLayout(), 0x80 + 41), "", {}, false, "-info");
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(r.boxes[0].text, kDamaged);
}

TEST_F(StartUpTest, VersionsDecideTheShell) {
  struct {
    uint32_t version;
    bool goesOn, shell;
  } rows[] = {{0x80000004, true, true},   // 95
              {0x80000003, false, false}, // Win32s
              {0x00000003, true, false},  // NT 3.51
              {0x00000004, true, true}};  // NT 4
  for (auto &row : rows) {
    VersionValue = row.version;
    RunResult r = RunImage(Build(), "");
    // std::hex prints the failing version in hex, as the rows are written.
    EXPECT_EQ(r.started, row.goesOn) << std::hex << row.version;
    if (row.goesOn) {
      EXPECT_EQ(ShellAvailable, row.shell) << std::hex << row.version;
    }
  }
}

TEST_F(StartUpTest, StartupMessageButtonsCaptionAndAnswers) {
  struct Row {
    uint32_t flags;
    std::string caption;
    int answer;
    UINT style;
    const char *shownCaption;
    bool goesOn;
  } rows[] = {
      {0, "", IDOK, MB_TASKMODAL | MB_OK, "Ostrel Self-Extractor", true},
      {SFX_OK_CANCEL, "", IDOK, MB_TASKMODAL | MB_OK, "Ostrel Self-Extractor", true},
      {SFX_STARTUP_QUESTION, "", IDYES, MB_TASKMODAL | MB_YESNO, "Ostrel Self-Extractor", true},
      {SFX_STARTUP_QUESTION, "", IDNO, MB_TASKMODAL | MB_YESNO, "Ostrel Self-Extractor", false},
      {SFX_STARTUP_QUESTION | SFX_OK_CANCEL, "", IDCANCEL, MB_TASKMODAL | MB_OKCANCEL,
       "Ostrel Self-Extractor", false},
      {SFX_STARTUP_QUESTION | SFX_OK_CANCEL, "", IDOK, MB_TASKMODAL | MB_OKCANCEL,
       "Ostrel Self-Extractor", true},
      {SFX_CUSTOM_CAPTION, "Setup of X", IDOK, MB_TASKMODAL | MB_OK, "Setup of X", true},
      {SFX_CUSTOM_CAPTION, "", IDOK, MB_TASKMODAL | MB_OK, "Ostrel Self-Extractor", true},
      {0, "Ignored caption", IDOK, MB_TASKMODAL | MB_OK, "Ostrel Self-Extractor", true},
  };
  // Each row shows the header's start-up text once. SFX_STARTUP_QUESTION chooses Yes/No, or
  // OK/Cancel together with SFX_OK_CANCEL, and a negative answer stops start-up with exit code 0.
  // The caption is taken only when SFX_CUSTOM_CAPTION is set and the caption is not empty.
  for (const Row &row : rows) {
    SCOPED_TRACE(row.flags);
    ImageLayout layout;
    layout.flags = row.flags;
    layout.headerStrings = {"", "", "Read me first.", row.caption, ""};
    RunResult r = RunImage(Build(layout), "", {row.answer});
    EXPECT_EQ(r.started, row.goesOn);
    if (!row.goesOn) {
      EXPECT_EQ(r.exitCode, 0);
    }
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].text, "Read me first.");
    EXPECT_EQ(r.boxes[0].style, row.style);
    EXPECT_EQ(r.boxes[0].caption, row.shownCaption);
  }
}

TEST_F(StartUpTest, OptionsAndFlagsReachTheDialogsState) {
  ImageLayout layout;
  layout.flags = SFX_AUTO | SFX_OVERWRITE;
  layout.headerStrings = {"C:\\from header", "", "", "", ""};
  // With SFX_AUTO in the header and an empty tail, AutoMode comes on. " /noauto" turns it off, and
  // "-auto" with a folder turns it on again while start-up goes on.
  RunImage(Build(layout), "", {}, false, "");
  EXPECT_TRUE(AutoMode);
  RunImage(Build(layout), "", {}, false, " /noauto");
  EXPECT_FALSE(AutoMode);
  RunResult r = RunImage(Build(layout), "", {}, false, "-auto D:\\from command line");
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(AutoMode);
  // RunImage has shut down; the folder it had is the command line's.
  CodePageValue = 932;
  // Code page 932 sets DbcsCodePage and creates DbcsFont. The 1252 run that follows clears both,
  // so start-up does not keep them from a previous run.
  r = RunImage(Build(), "");
  EXPECT_TRUE(DbcsCodePage);
  EXPECT_NE(DbcsFont, nullptr);
  CodePageValue = 1252;
  r = RunImage(Build(), "");
  EXPECT_FALSE(DbcsCodePage);
  EXPECT_EQ(DbcsFont, nullptr);
}

}  // namespace
