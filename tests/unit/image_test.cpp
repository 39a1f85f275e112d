// The image checks of start-up: stub CRC, end record, entry point, the
// incomplete marker and the header strings.
#include <gtest/gtest.h>

#include "platform/text.h"
#include "startup/image.h"
#include "startup/startup.h"
#include "ui/maindlg.h"
#include "tests/unit/support.h"

namespace {


// Fixture giving each test a fresh temporary directory and one image path inside it; every helper
// writes and runs the image at that path, so each step overwrites the file left by the one before.
class Image : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTempDir();
    path = dir + "/sfx.exe";
  }
  // Starts the image after changing one byte; the one box start-up showed,
  // or "" when it accepted the image.
  std::string StartWithByteChanged(std::string bytes, long at) {
    // Flipping the lowest bit changes exactly one byte. A negative offset leaves the image as
    // built, which gives the unchanged baseline; a non-negative offset must lie below
    // bytes.size().
    if (at >= 0) bytes[at] ^= 0x01;
    WriteFile(path, bytes);
    RunResult r = RunImage(path, "");
    // An image that started but still showed a box gets its own string, so it can never equal ""
    // or any message.
    if (r.started) return r.boxes.empty() ? "" : "unexpected box";
    // A refusal must show exactly one box; any other count comes back as "boxes: N", so the
    // failure shows the count.
    return r.boxes.size() == 1 ? r.boxes[0].text : "boxes: " + std::to_string(r.boxes.size());
  }
  std::string dir, path;
};

TEST_F(Image, StubCrcCoversTheRegionItNames) {
  std::vector<TestEntry> entries = {{"a.txt", "alpha"}};
  const long peHeaders = 0x80, dosStub = 0x50, stringsByte = 512 + 1;
  // Runs the same damage once per flag value. With flags 0 the checked region includes the DOS
  // stub byte at 0x50; under SFX_CRC_AFTER_HEADERS it does not, and the dosStub expectation tells
  // the two apart.
  for (uint32_t flags : {0u, (uint32_t)SFX_CRC_AFTER_HEADERS}) {
    SCOPED_TRACE(flags);
    ImageLayout layout;
    layout.flags = flags;
    layout.stubCrc = true;
    std::string bytes = BuildImageFromEntries(entries, layout);
    // A byte 40 into the archive, which the stub CRC leaves out under both flags.
    long archiveByte = ImageArchiveOffset(layout) + 40;
    long reserved = ImageParamBlockOffset() + 0x20;  // a reserved field of the block
    bool fromZero = flags == 0;
    // The unchanged image must start, so each later refusal can only come from the one flipped
    // byte.
    EXPECT_EQ(StartWithByteChanged(bytes, -1), "");
    EXPECT_EQ(StartWithByteChanged(bytes, stringsByte), kCorrupt);
    EXPECT_EQ(StartWithByteChanged(bytes, reserved), kCorrupt);
    EXPECT_EQ(StartWithByteChanged(bytes, peHeaders + 248 + 3), kCorrupt);
    EXPECT_EQ(StartWithByteChanged(bytes, dosStub), fromZero ? kCorrupt : "");
    // The archive lies outside: its own CRCs catch damage there.
    EXPECT_EQ(StartWithByteChanged(bytes, archiveByte), "");
  }
}

// Built without stubCrc, so the stored CRC is zero. Flipping the DOS stub byte, which a CRC taken
// from zero would cover, is still accepted.
TEST_F(Image, StubCrcZeroSkipsTheCheck) {
  std::string bytes = BuildImageFromEntries({{"a.txt", "alpha"}});
  EXPECT_EQ(StartWithByteChanged(bytes, 0x50), "");
}

TEST_F(Image, EndRecordMustBeWhereTheBlockSays) {
  std::vector<TestEntry> entries = {{"a.txt", "alpha"}};
  std::string bytes = BuildImageFromEntries(entries);
  // Dropping the last 20 bytes removes the tail of the image, so nothing is found at the offset
  // the block gives.
  EXPECT_EQ(StartWithByteChanged(bytes.substr(0, bytes.size() - 20), -1), kDamaged);
  // rfind takes the last end-record signature. Flipping its fourth byte (offset + 3) leaves a
  // wrong signature at the stated offset.
  size_t end = bytes.rfind(std::string("PK\5\6", 4));
  EXPECT_EQ(StartWithByteChanged(bytes, (long)end + 3), kDamaged);
  // No end record offset: not looked at.
  std::string unchecked = bytes;
  // Zeroing all four bytes at block offset 0x14 makes that offset zero. The same cut image as
  // above is then accepted.
  for (int i = 0; i < 4; i++) unchecked[ImageParamBlockOffset() + 0x14 + i] = 0;
  EXPECT_EQ(StartWithByteChanged(unchecked.substr(0, unchecked.size() - 20), -1), "");
}

TEST_F(Image, EntryPointMustMatchTheBlock) {
  std::string bytes = BuildImageFromEntries({{"a.txt", "alpha"}});
  // Changing this byte, 40 bytes into the headers at 0x80, must make start-up report the image
  // damaged.
  EXPECT_EQ(StartWithByteChanged(bytes, 0x80 + 40), kDamaged);
  // e_lfanew pointing past the file.
  EXPECT_EQ(StartWithByteChanged(bytes, 0x3C + 2), kDamaged);
}

// With completeMarker 0 start-up refuses the image and shows the incomplete message with only an
// OK button and the error icon.
TEST_F(Image, IncompleteImageShowsMessageZero) {
  ImageLayout layout;
  layout.completeMarker = 0;
  WriteFile(path, BuildImageFromEntries({{"a.txt", "alpha"}}, layout));
  RunResult r = RunImage(path, "");
  EXPECT_FALSE(r.started);
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(r.boxes[0].text,
            "This is an incomplete self-extractor;\nplease re-create the file and try again.");
  EXPECT_EQ(r.boxes[0].style, (UINT)(MB_OK | MB_ICONERROR));
}

TEST_F(Image, MissingImageIsHeaderCorrupt) {
  WriteFile(path, BuildImageFromEntries({{"a.txt", "alpha"}}));
  RunResult r = RunImage(path, "");  // loads the block
  // The first run only loads the block. Start-up is then driven by hand against a module path that
  // was never created.
  ASSERT_TRUE(r.started);
  remove(path.c_str());
  ScriptUser({});
  // The image cannot be read at this path, and the expected result is the corrupt-header box, not
  // the damaged one.
  SetModulePath(WinPath(dir + "/no-such-file.exe"));
  EXPECT_FALSE(StartImage());
  Shutdown();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, kCorrupt);
}

// Header strings: what reaches each destination, and the blocks that make
// the image damaged.
TEST_F(Image, HeaderStringsFillTheirDestinations) {
  ImageLayout layout;
  layout.flags = SFX_CUSTOM_CAPTION;
  // In order: unzip folder, a string this check leaves unused, start-up message, caption, info
  // text.
  layout.headerStrings = {"C:\\target", "skipped", "Hello there", "My caption", "-info text"};
  WriteFile(path, BuildImageFromEntries({{"a.txt", "x"}}, layout));
  RunResult r = RunImage(path, "");  // also loads the block as the loader would
  ASSERT_TRUE(r.started);
  ASSERT_EQ(r.boxes.size(), 1u);  // the start-up message
  EXPECT_EQ(r.boxes[0].text, "Hello there");

  // Repeats the loader's preparation by hand: allocate the blocks, set the archive path, then
  // PrepareImage fills the globals checked below.
  AllocStartupBlocks();
  TextCopy(ArchivePath, PATH_SIZE, WinPath(path).c_str());
  ASSERT_TRUE(RunGuarded(PrepareImage));
  EXPECT_STREQ(UnzipFolder, "C:\\target");
  ASSERT_NE(StartupMessage, nullptr);
  EXPECT_STREQ(StartupMessage, "Hello there");
  EXPECT_STREQ(CaptionText, "My caption");
  EXPECT_STREQ(InfoText, "-info text");
  Shutdown();

  layout.flags = 0;  // without the caption flag string 4 is ignored, however long
  layout.headerStrings = {"", "", "", std::string(300, 'c'), ""};
  WriteFile(path, BuildImageFromEntries({{"a.txt", "x"}}, layout));
  r = RunImage(path, "");
  ASSERT_TRUE(r.started);
  AllocStartupBlocks();
  TextCopy(ArchivePath, PATH_SIZE, WinPath(path).c_str());
  ASSERT_TRUE(RunGuarded(PrepareImage));
  EXPECT_STREQ(CaptionText, "");
  // An empty string 2 gives no start-up message at all: the pointer stays null rather than
  // pointing at an empty string.
  EXPECT_EQ(StartupMessage, nullptr);
  Shutdown();
}

// Each row breaks one rule by one step: four strings instead of five, a folder of 261, a message
// of 514, a caption of 65 (under SFX_CUSTOM_CAPTION), info of 512, or a string too long for the
// block. Every row must give the corrupt box.
TEST_F(Image, DamagedHeaderStringBlocksAreRefused) {
  struct Row {
    const char *what;
    std::vector<std::string> strings;
    uint32_t flags;
  } rows[] = {
      {"four strings", {"a", "b", "c", "d"}, 0},
      {"folder of 261", {std::string(261, 'f'), "", "", "", ""}, 0},
      {"message of 514", {"", "", std::string(514, 'm'), "", ""}, 0},
      {"caption of 65", {"", "", "", std::string(65, 'c'), ""}, SFX_CUSTOM_CAPTION},
      {"info of 512", {"", "", "", "", std::string(512, 'i')}, 0},
      {"block over 1256", {"", std::string(1252, 'x'), "", "", ""}, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    ImageLayout layout;
    layout.headerStrings = row.strings;
    layout.flags = row.flags;
    WriteFile(path, BuildImageFromEntries({{"a.txt", "x"}}, layout));
    RunResult r = RunImage(path, "");
    EXPECT_FALSE(r.started);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].text, kCorrupt);
  }
  // The limits themselves are accepted.
  ImageLayout layout;
  layout.flags = SFX_CUSTOM_CAPTION;
  // Exactly at each limit: 260, 513 and 64 characters. The info string of 300 stays below its
  // refused length of 512.
  layout.headerStrings = {std::string(260, 'f'), "", std::string(513, 'm'), std::string(64, 'c'),
                        std::string(300, 'i')};
  WriteFile(path, BuildImageFromEntries({{"a.txt", "x"}}, layout));
  EXPECT_TRUE(RunImage(path, "").started);
}

// The after-unzip command: header string 2 under SFX_RUN_COMMAND only, the
// command and its parameters at most 256 characters each.
TEST_F(Image, AfterUnzipCommandComesFromStringTwoUnderItsFlag) {
  // String 2 is split at its first 0x1F byte into command and parameters; later 0x1F bytes stay in
  // the parameters.
  std::string c256(256, 'c'), p256(256, 'p');
  struct Row {
    const char *what;
    std::string string2;
    uint32_t flags;
    bool accepted;
    std::string command, params;
  } rows[] = {
      {"command and parameters", "setup.cmd\x1f/quiet now", SFX_RUN_COMMAND, true, "setup.cmd",
       "/quiet now"},
      {"no separator", "setup.cmd", SFX_RUN_COMMAND, true, "setup.cmd", ""},
      {"the parameters may hold the separator", "a.exe\x1fx\x1fy", SFX_RUN_COMMAND, true, "a.exe",
       "x\x1fy"},
      {"flag clear: another tool's text", "setup.cmd\x1f/q", 0, true, "", ""},
      {"flag clear: any length", std::string(600, 'x'), 0, true, "", ""},
      {"the limits", c256 + "\x1f" + p256, SFX_RUN_COMMAND, true, c256, p256},
      {"command of 257", c256 + "c", SFX_RUN_COMMAND, false, "", ""},
      {"parameters of 257", "a.exe\x1f" + p256 + "p", SFX_RUN_COMMAND, false, "", ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    ImageLayout layout;
    layout.headerStrings = {"", row.string2, "", "", ""};
    layout.flags = row.flags;
    WriteFile(path, BuildImageFromEntries({{"a.txt", "x"}}, layout));
    RunResult r = RunImage(path, "");
    // Refused rows must not start and must show the corrupt box. Accepted rows go on to
    // PrepareImage, and its command and parameters are compared with the row.
    ASSERT_EQ(r.started, row.accepted);
    if (!row.accepted) {
      ASSERT_EQ(r.boxes.size(), 1u);
      EXPECT_EQ(r.boxes[0].text, kCorrupt);
      continue;
    }
    AllocStartupBlocks();
    TextCopy(ArchivePath, PATH_SIZE, WinPath(path).c_str());
    ASSERT_TRUE(RunGuarded(PrepareImage));
    // Without SFX_RUN_COMMAND both stay empty whatever string 2 holds, even 600 characters that
    // would break the limit.
    EXPECT_EQ(std::string(PostUnzipCommand), row.command);
    EXPECT_EQ(std::string(PostUnzipParams), row.params);
    Shutdown();
  }
}

// CompleteRecordSignatures runs before any IsRecordSignature call. A signature then matches only
// the kind asked for, so the end record's bytes are not taken as a local header.
TEST(RecordSignatures, AreCompletedFromTheirTails) {
  CompleteRecordSignatures();
  const uint8_t local[4] = {0x50, 0x4B, 0x03, 0x04}, end[4] = {0x50, 0x4B, 0x05, 0x06};
  EXPECT_TRUE(IsRecordSignature(local, SIG_LOCAL));
  EXPECT_TRUE(IsRecordSignature(end, SIG_END));
  EXPECT_FALSE(IsRecordSignature(end, SIG_LOCAL));
}

}  // namespace
