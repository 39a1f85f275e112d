/*
 * Builds test fixtures byte by byte and drives the engine through them. BuildArchive lays out ZIP
 * local headers, data and optional descriptors, then the central directory and end record;
 * BuildImage wraps that archive in a minimal PE stub whose parameter block points into it.
 * RunImage resets the host, puts the scripted message box and a fixed module path into the
 * platform table, loads the block as the loader would, then runs start-up, at most one unzip and
 * Shutdown. Answers, Shown and ModulePathText are file-level state shared by ScriptUser,
 * SetModulePath, the replacement callbacks and Boxes.
 */
#include "tests/unit/support.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <random>

#ifndef _WIN32
#include "platform/host/host.h"
#endif

#include "codec/crc32.h"
#include "codec/inflate.h"
#include "codec/zipcrypt.h"
#include "common/abort.h"
#include "extract/output.h"
#include "extract/pipeline.h"
#include "extract/walker.h"
#include "platform/callcount.h"
#include "platform/text.h"
#include "resources/messages.h"
#include "startup/image.h"
#include "startup/startup.h"

namespace {

// Little-endian, low byte first, as ZIP and PE fields are stored: Put16(s, 0x1234) appends 0x34
// then 0x12. Only the low 16 bits of v are written.
void Put16(std::string &s, uint32_t v) {
  s += (char)(v & 0xFF);
  s += (char)((v >> 8) & 0xFF);
}

void Put32(std::string &s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// Overwrites four bytes in place, so the string must already be at least at + 4 bytes long.
void Set32(std::string &s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) s[at + i] = (char)((v >> (8 * i)) & 0xFF);
}

const uint32_t kStubSize = 512;
const uint32_t kPeOffset = 0x80;
const uint32_t kBlockOffset = 0x180;
const uint32_t kEntryPoint = 0x1234;

}  // namespace

// Bit by bit, independent of the engine's tables.
uint32_t ReferenceCrc(const std::string &bytes) {
  // Reflected CRC-32 with the standard polynomial, not using the engine's table: "123456789" gives
  // 0xCBF43926.
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

std::string SealForTest(const std::string &plain, const std::string &password, uint8_t check) {
  MakeCrcTable();
  InitKeys(password.c_str());
  // The 12-byte header is these 11 fixed bytes plus the check byte. Each plain byte is XORed with
  // the current keystream byte and then fed to UpdateKeys, so the key state depends on the
  // plaintext already sealed.
  std::string header = "0123456789A";
  header += (char)check;
  std::string out;
  for (char c : header + plain) {
    out += (char)((uint8_t)c ^ DecryptByte());
    UpdateKeys((uint8_t)c);
  }
  return out;
}

void HoldPassword(const char *text) {
  ForgetPassword();
  if (!text) return;
  uint32_t n = TextLength(text);
  Password = (char *)Plat.Alloc(n + 1);
  ByteCopy(Password, text, n);
}

std::string UnicodePath(const std::string &stored, const std::string &utf8, uint8_t version) {
  // Record id 0x7075 written as its two little-endian bytes; the length is 1 version byte + 4 CRC
  // bytes + the name, so a 3-byte UTF-8 name gives 8.
  std::string r = "\x75\x70";
  Put16(r, 5 + (uint32_t)utf8.size());
  r += (char)version;
  Put32(r, ReferenceCrc(stored));
  return r + utf8;
}

std::string BuildArchive(const std::vector<TestEntry> &entries, uint32_t base,
                         const std::string &comment) {
  std::string out, central;
  for (const TestEntry &e : entries) {
    // Offsets are relative to `base`, so an archive placed after a stub must be built with the
    // stub's size as base.
    uint32_t offset = base + (uint32_t)out.size();
    // A negative crc or size means "derive from data"; setting them lets a test store values that
    // disagree with the data.
    uint32_t crc = e.crc >= 0 ? (uint32_t)e.crc : ReferenceCrc(e.data);
    uint32_t usize = e.uncompressedSize >= 0 ? (uint32_t)e.uncompressedSize : (uint32_t)e.data.size();
    uint16_t flags = (uint16_t)(e.flags | (e.descriptor ? 8 : 0));
    std::string data = e.data;
    if (!e.password.empty()) {
      flags |= 1;
      // The check byte is the high byte of the time when a descriptor follows, otherwise the high
      // byte of the CRC: crc 0xCBF43926 gives 0xCB.
      data = SealForTest(e.data, e.password, (uint8_t)(e.descriptor ? e.time >> 8 : crc >> 24));
    }
    // Taken after sealing, so an encrypted entry's compressed size includes the 12-byte header.
    uint32_t csize = (uint32_t)data.size();
    out += std::string("PK\3\4", 4);
    Put16(out, 20);
    Put16(out, flags);
    Put16(out, e.method);
    Put16(out, e.time);
    Put16(out, e.date);
    // zeroLocalSizes blanks only the local header; the descriptor and the central header always
    // carry the real values.
    Put32(out, e.zeroLocalSizes ? 0 : crc);
    Put32(out, e.zeroLocalSizes ? 0 : csize);
    Put32(out, e.zeroLocalSizes ? 0 : usize);
    Put16(out, (uint32_t)e.name.size());
    Put16(out, (uint32_t)e.extra.size());
    out += e.name + e.extra + data;
    if (e.descriptor) {
      // Descriptor signature plus CRC and both sizes: 16 bytes.
      out += std::string("PK\7\x08", 4);
      Put32(out, crc);
      Put32(out, csize);
      Put32(out, usize);
    }
    central += std::string("PK\1\2", 4);
    Put16(central, 20);
    Put16(central, 20);
    Put16(central, flags);
    Put16(central, e.method);
    Put16(central, e.time);
    Put16(central, e.date);
    Put32(central, crc);
    Put32(central, csize);
    Put32(central, usize);
    const std::string &centralExtra = e.centralExtra ? *e.centralExtra : e.extra;
    Put16(central, (uint32_t)e.name.size());
    Put16(central, (uint32_t)centralExtra.size());
    // Comment length, disk number, internal attributes and external attributes are all zero.
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, 0);
    Put32(central, offset);
    central += e.name + centralExtra;
  }
  // The central directory starts right after the last entry's data (and descriptor).
  uint32_t centralOffset = base + (uint32_t)out.size();
  out += central;
  out += std::string("PK\5\6", 4);
  // Single-disk archive: this disk and the directory's disk are both 0, and both entry counts are
  // the full list.
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, (uint32_t)entries.size());
  Put16(out, (uint32_t)entries.size());
  Put32(out, (uint32_t)central.size());
  Put32(out, centralOffset);
  Put16(out, (uint32_t)comment.size());
  out += comment;
  return out;
}

uint32_t ImageParamBlockOffset() { return kBlockOffset; }

// Each string is NUL-terminated; the default {"", "test", "", "", ""} gives 1+5+1+1+1 = 9 bytes.
static std::string HeaderBlock(const ImageLayout &layout) {
  std::string block;
  if (!layout.withHeaderStrings) return block;
  for (const std::string &s : layout.headerStrings) block += s + std::string(1, '\0');
  return block;
}

uint32_t ImageArchiveOffset(const ImageLayout &layout) {
  // Must match where BuildImage places the archive: with the default layout 512 + 9 = 521.
  return kStubSize + (uint32_t)HeaderBlock(layout).size();
}

std::string BuildImage(const std::string &archive, const ImageLayout &layout,
                       std::vector<TestEntry> const *entries) {
  // e_lfanew at 0x3C points to "PE\0\0" at 0x80; the entry point sits 40 bytes further, past the
  // 4-byte signature, the 20-byte file header and 16 bytes of the optional header.
  std::string image(kStubSize, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  const char dosText[] = "This stands where a DOS stub would.";
  memcpy(&image[0x40], dosText, sizeof dosText);
  Set32(image, 0x3C, kPeOffset);
  memcpy(&image[kPeOffset], "PE\0\0", 4);
  Set32(image, kPeOffset + 40, kEntryPoint);
  std::string strings = HeaderBlock(layout);
  uint32_t archiveOffset = kStubSize + (uint32_t)strings.size();
  image += strings + archive;
  // The last end-record signature at or after the archive start; 0 when there is none there.
  size_t end = image.rfind(std::string("PK\5\6", 4));
  uint32_t endRecord = end != std::string::npos && end >= archiveOffset ? (uint32_t)end : 0;
  uint32_t total = 0;
  // Sum of the entries' uncompressed sizes; 0 without an entry list.
  if (entries)
    for (const TestEntry &e : *entries)
      total += e.uncompressedSize >= 0 ? (uint32_t)e.uncompressedSize : (uint32_t)e.data.size();

  SfxParams block{};
  // The same eight bytes LoadBlock searches for.
  const uint8_t signature[8] = {0x4B, 0x52, 0x56, 0x01, 0x73, 0x66, 0x78, 0x02};
  memcpy(block.Signature, signature, 8);
  block.ArchiveOffset = archiveOffset;
  block.HeaderStringsOffset = layout.withHeaderStrings ? kStubSize : 0;
  block.EndRecordOffset = endRecord;
  block.TotalSize = total;
  block.SfxFlags = layout.flags;
  block.CompleteMarker = layout.completeMarker;
  block.ExpectedEntryPoint = kEntryPoint;
  memcpy(&image[kBlockOffset], &block, sizeof block);
  if (layout.stubCrc) {
    // With SFX_CRC_AFTER_HEADERS the CRC starts at 0x80 + 248 = 0x178, otherwise at 0; it always
    // ends where the archive begins. It is taken after the block is copied in and stored in the
    // four bytes after the block's signature.
    uint32_t start = (layout.flags & SFX_CRC_AFTER_HEADERS) ? kPeOffset + 248 : 0;
    uint32_t crc = ReferenceCrc(image.substr(start, archiveOffset - start));
    Set32(image, kBlockOffset + 8, crc);
  }
  return image;
}

std::string BuildImageFromEntries(const std::vector<TestEntry> &entries, const ImageLayout &layout) {
  return BuildImage(BuildArchive(entries, ImageArchiveOffset(layout)), layout, &entries);
}

std::string MakeTempDir() {
  static std::mt19937 random(std::random_device{}());
  std::filesystem::path base = std::filesystem::temp_directory_path();
  // Tries random names until create_directory reports it created a new one; an existing name
  // returns false and the loop draws again.
  for (;;) {
    std::filesystem::path dir = base / ("ostrel-test-" + std::to_string(random()));
    std::error_code error;
    if (std::filesystem::create_directory(dir, error)) return dir.string();
  }
}

std::string WinPath(const std::string &path) {
#ifdef _WIN32
  std::string w = path;
  for (char &c : w)
    if (c == '/') c = '\\';
  return w;
#else
  // Relative paths pass through unchanged; only absolute host paths are mapped.
  if (path.empty() || path[0] != '/') return path;
  std::string w;
  HostWindowsPathOf(path.c_str(), &w);
  return w;
#endif
}

void MakeDir(const std::string &path) {
  std::error_code error;
  std::filesystem::create_directory(path, error);
}

void RemoveTree(const std::string &path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
}

int64_t ModifiedTime(const std::string &path) {
  struct stat st;
  // -1 when the path cannot be stat'ed.
  if (stat(path.c_str(), &st) != 0) return -1;
  return (int64_t)st.st_mtime;
}

void WriteFile(const std::string &path, const std::string &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

std::string ReadFile(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  // A file that cannot be opened reads as empty, the same as an empty file.
  if (!f) return "";
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

bool Exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The loader's part: the block's values as stored in the file.
void LoadBlock(const std::string &imagePath) {
  std::string image = ReadFile(imagePath);
  // Zeroed first, so an image without the signature, or with too few bytes after it, leaves an
  // all-zero block.
  memset(&SfxParamBlock, 0, sizeof SfxParamBlock);
  size_t at = image.find(std::string("\x4B\x52\x56\x01\x73\x66\x78\x02", 8));
  if (at != std::string::npos && at + sizeof(SfxParams) <= image.size())
    memcpy(&SfxParamBlock, &image[at], sizeof(SfxParams));
}

namespace {
std::deque<int> Answers;
std::vector<Box> Shown;
std::string ModulePathText;

int ScriptedMessageBox(HWND, const char *text, const char *caption, UINT style) {
  // The low four style bits pick the button set. With no scripted answer left, Yes/No/Cancel boxes
  // get IDYES and all others IDOK; every box is recorded with the answer given.
  int answer = (style & 0xF) == MB_OK ? IDOK : (style & 0xF) == MB_YESNOCANCEL ? IDYES : IDOK;
  if (!Answers.empty()) {
    answer = Answers.front();
    Answers.pop_front();
  }
  Shown.push_back(Box{style, caption, text, answer});
  return answer;
}

uint32_t FixedModulePath(char *buffer, uint32_t size) {
  // When the path and its NUL do not fit, nothing is written and `size` is returned to signal
  // truncation.
  if (ModulePathText.size() + 1 > size) return size;
  memcpy(buffer, ModulePathText.c_str(), ModulePathText.size() + 1);
  return (uint32_t)ModulePathText.size();
}
}  // namespace

bool LeadByteOf932(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

void LoadTexts() {
  // A non-empty MSG_AUTO text means the table is already loaded. The window and buffers are
  // allocated only when absent, so repeated calls reuse them.
  if (GetMessageText(MSG_AUTO)[0]) return;
  if (!UnzipWindow) UnzipWindow = (uint8_t *)Plat.Alloc(WINDOW_ALLOC);
  if (!InputBuffer) AllocPipelineBuffers();
  RunGuarded(LoadMessageTable);
}

int StartExitCode;

bool StartImage(const char *tail) {
  StartExitCode = StartUp(tail);
  return StartExitCode == START_CONTINUE;
}

void ScriptUser(std::vector<int> answers) {
  Answers.assign(answers.begin(), answers.end());
  Shown.clear();
  Plat.MessageBox = ScriptedMessageBox;
}

const std::vector<Box> &Boxes() { return Shown; }

void SetModulePath(const std::string &windowsPath) {
  ModulePathText = windowsPath;
  Plat.ModulePath = FixedModulePath;
}

bool CountRunCalls;

RunResult RunImage(const std::string &imagePath, const std::string &folder,
                   std::vector<int> answers, bool overwrite, const char *tail) {
#ifndef _WIN32
  // Clears host state left by the previous run.
  HostResetMachine();
#endif
  ScriptUser(answers);
  SetModulePath(WinPath(imagePath));
  LoadBlock(imagePath);
  // Reset so a previous run's folder or overwrite choice does not carry over.
  UnzipFolder[0] = 0;
  OverwriteAll = false;

  RunResult r;
  r.started = StartImage(tail);
  r.exitCode = StartExitCode;
  if (r.started && !folder.empty()) {
    TextCopy(UnzipFolder, PATH_SIZE, WinPath(folder).c_str());
    if (overwrite) OverwriteAll = true;
    BytesDone = ProgressMark = FilesUnzipped = 0;
    // Counting brackets only UnzipRun, leaving out start-up and Shutdown.
    if (CountRunCalls) StartCallCounting();
    r.code = UnzipRun();
    if (CountRunCalls) StopCallCounting();
    r.files = FilesUnzipped;
  }
  // Runs whether or not start-up accepted the image; boxes are copied afterwards so those shown
  // during shutdown are included.
  Shutdown();
  r.boxes = Shown;
  return r;
}

std::vector<int8_t> FastLoops() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("bmi2")) return {0, 1};
#endif
  return {0};
}

#ifdef _WIN32
static uint32_t (*RealVersion)(void);
static uint32_t Version95() { return 0xC0000A04; }  // 4.10, the 95 family
TextForm::TextForm(bool utf8) {
  // The real version function is saved only on first use, so every later destructor restores it
  // rather than Version95.
  if (!RealVersion) RealVersion = Plat.Version;
  Plat.Version = utf8 ? RealVersion : Version95;
}
TextForm::~TextForm() { Plat.Version = RealVersion; }
bool NativeUtf8Texts() { return true; }
#else
TextForm::TextForm(bool utf8) { HostSetTextIsUtf8(utf8); }
// Always resets the host switch to false, not to its previous setting.
TextForm::~TextForm() { HostSetTextIsUtf8(false); }
bool NativeUtf8Texts() { return false; }
#endif
