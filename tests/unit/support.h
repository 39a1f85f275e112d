// Test support on the host: archives built byte by byte, self-extractor
// images around them, and one-call runs of the engine with a scripted user.
#ifndef OSTREL_TESTS_UNIT_SUPPORT_H
#define OSTREL_TESTS_UNIT_SUPPORT_H

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

// The system's words that tests of several parts look for, written out here
// apart from the system's own copies.
constexpr char kCorrupt[] =
    "Ostrel Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";
constexpr char kDamaged[] =
    "Zip file is damaged, truncated, or has been changed since it was created.   If you "
    "downloaded this file, try downloading again.";

struct TestEntry {
  TestEntry(std::string n, std::string d, uint16_t m = 0) : name(n), data(d), method(m) {}
  std::string name;
  std::string data;  // stored as is (method 0 unless set otherwise)
  uint16_t method = 0;
  uint16_t flags = 0;
  uint16_t time = 0x6B2E;  // 13:25:28
  uint16_t date = 0x5A8F;  // 2025-04-15
  bool zeroLocalSizes = false;  // streaming writer: CRC and sizes only in the descriptor
  bool descriptor = false;      // 16 bytes after the data
  int64_t crc = -1;             // -1: the CRC of data
  int64_t uncompressedSize = -1;
  std::string extra;
  // The central header's extra field: the local one's unless set, as
  // writers do.
  std::optional<std::string> centralExtra;
  // With a password the data is encrypted (flag bit 0 set), behind a
  // 12-byte header whose check byte is right for that password.
  std::string password;
};

// Traditional encryption of `plain` behind the header, with the engine's
// own cipher steps (tested against other tools' archives on their own).
std::string SealForTest(const std::string &plain, const std::string &password, uint8_t check);
// Holds `text` as the accepted password (none for nullptr), as the dialog
// would have left it.
void HoldPassword(const char *text);

uint32_t ReferenceCrc(const std::string &bytes);
// A Unicode path record (0x7075): the version, the CRC-32 of the stored
// name it stands for, the name in UTF-8.
std::string UnicodePath(const std::string &stored, const std::string &utf8, uint8_t version = 1);
// Local headers and data, central directory and end record; offsets count
// from `base`.
std::string BuildArchive(const std::vector<TestEntry> &entries, uint32_t base,
                         const std::string &comment = "");

struct ImageLayout {
  std::vector<std::string> headerStrings = {"", "test", "", "", ""};
  bool withHeaderStrings = true;
  uint32_t flags = 0;
  bool stubCrc = false;
  uint16_t completeMarker = 0xFFFF;
};

// A self-extractor image: a minimal PE stub with the parameter block in it,
// the header strings and the archive.  Returns the bytes; the block's values
// are filled as the building tool would fill them.
std::string BuildImage(const std::string &archiveWithBase0Offsets, const ImageLayout &layout,
                       std::vector<TestEntry> const *entries = nullptr);
std::string BuildImageFromEntries(const std::vector<TestEntry> &entries,
                                  const ImageLayout &layout = ImageLayout());
// Where the archive starts in images made by BuildImage.
uint32_t ImageArchiveOffset(const ImageLayout &layout);
uint32_t ImageParamBlockOffset();

// A box the engine showed, with the answer it got.
struct Box {
  UINT style;
  std::string caption;
  std::string text;
  int answer;
};

std::string MakeTempDir();
// The path as the engine names it: on the host the Windows path of a mapped
// drive, on Windows the path with backslashes.
std::string WinPath(const std::string &path);
void MakeDir(const std::string &path);
void RemoveTree(const std::string &path);
int64_t ModifiedTime(const std::string &path);  // seconds since 1970, UTC
void WriteFile(const std::string &path, const std::string &bytes);
std::string ReadFile(const std::string &path);
bool Exists(const std::string &path);

// Start-up with the given command-line tail; true when the dialog would
// follow (start-up accepted the image and nothing ended it).
bool StartImage(const char *tail = "");
// The exit code of the last start-up that ended the program.
extern int StartExitCode;

struct RunResult {
  bool started = false;  // start-up accepted the image
  int code = -1;         // the run's result
  uint32_t files = 0;
  int exitCode = -1;     // start-up's exit code when it ended the program
  std::vector<Box> boxes;
};

// The loader's part: the parameter block's values as the image file holds them.
void LoadBlock(const std::string &imagePath);

// The lead bytes of code page 932, for tests that put a double-byte code
// page into the platform table.
bool LeadByteOf932(uint8_t byte);

// Makes the system's texts available without a start-up.
void LoadTexts();

// The scripted user and the running image's path, put into the platform
// table in place of the real ones.
void ScriptUser(std::vector<int> answers);
const std::vector<Box> &Boxes();
void SetModulePath(const std::string &windowsPath);

// When set, RunImage counts the platform calls of the run itself
// (platform/callcount.h), leaving out start-up and shutdown.
extern bool CountRunCalls;

// Starts the engine on the image file as the running image, and makes one
// run into `folder` (no run when folder is empty).
RunResult RunImage(const std::string &imagePath, const std::string &folder,
                   std::vector<int> answers = {}, bool overwrite = false,
                   const char *tail = "");

// The run's texts in one form while it lives: UTF-8, as the NT family's
// wide calls take them, or bytes of the code page, as the 95 family's ANSI
// calls do.  On the host its switch; under Windows through the platform
// table, whose version then names the 95 family, so that the backend
// binds the ANSI calls as it does there.
struct TextForm {
  explicit TextForm(bool utf8);
  ~TextForm();
};
// The form a run takes unless told: the backend's own.
bool NativeUtf8Texts();

// The decoder's fast loops this processor can run, as values of FastBmi2:
// the plain loop, and the BMI2 one where the processor has it.
std::vector<int8_t> FastLoops();

#endif
