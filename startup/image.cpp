// Integrity checks of the self-extractor image and its header strings.
//
// Each check reads the image file, never the loaded image: a byte changed on
// disk must be caught even where the loader would not look.
#include "startup/image.h"

#include "codec/crc32.h"
#include "common/abort.h"
#include "common/state.h"
#include "extract/spanned.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/messages.h"

void OpenImage() {
  ArchiveFile = Plat.OpenRead(ArchivePath, SHARE_DENY_WRITE);
  if (ArchiveFile == NO_FILE) ReportHeaderCorrupt();
}

// The stub region runs from offset 0 (or from the section table) up to the
// archive; it holds the header strings and, once, the parameter block, whose
// StubCrc field counts as zero so the building tool can fill it last.
void CheckStubCrc() {
  uint32_t size = SfxParamBlock.ArchiveOffset;
  uint8_t *block = (uint8_t *)Plat.Alloc(size ? size : 1);
  if (!block) ReportHeaderCorrupt();
  // The block is not released on failure: start-up ends right after.
  if (Plat.Seek(ArchiveFile, 0, FROM_START) != 0 || size == 0) ReportHeaderCorrupt();
  int32_t got = Plat.Read(ArchiveFile, block, size);
  if (got < 0 || (uint32_t)got != size) ReportHeaderCorrupt();
  uint32_t p = 0;
  for (;; p++) {
    if (size < 8 || p > size - 8) ReportHeaderCorrupt();
    if (BytesEqual(block + p, SfxParamBlock.Signature, 8)) break;
  }
  ByteFill(block + p + 8, 0, p + 12 <= size ? 4 : size - p - 8);
  uint32_t start = 0;
  if (SfxParamBlock.SfxFlags & SFX_CRC_AFTER_HEADERS) {
    if (size < 0x40) ReportHeaderCorrupt();
    start = ReadU32(block + 0x3C) + 248;
    if (start > size) ReportHeaderCorrupt();
  }
  CrcRegister = 0xFFFFFFFFu;
  UpdateCrc(block + start, size - start);
  CrcRegister = ~CrcRegister;
  if (CrcRegister != SfxParamBlock.StubCrc) ReportHeaderCorrupt();
  Plat.Free(block);
}

void CheckEndRecord() {
  uint32_t at = SfxParamBlock.EndRecordOffset;
  if (Spanned || at == 0) return;
  uint8_t bytes[4];
  if (Plat.Seek(ArchiveFile, (int32_t)at, FROM_START) != at ||
      Plat.Read(ArchiveFile, bytes, 4) != 4 || !IsRecordSignature(bytes, SIG_END))
    ReportFatal(GetMessageText(MSG_DAMAGED));
}

bool CheckEntryPoint() {
  uint8_t *headers = (uint8_t *)Plat.Alloc(248);
  if (!headers) return false;
  bool passed = false;
  PlatFile file = Plat.OpenRead(ArchivePath, SHARE_DENY_NONE);
  if (file != NO_FILE) {
    if (Plat.Read(file, headers, 64) == 64) {
      uint32_t peOffset = ReadU32(headers + 0x3C);
      if (Plat.Seek(file, (int32_t)peOffset, FROM_START) == peOffset &&
          Plat.Read(file, headers, 248) == 248)
        passed = ReadU32(headers + 40) == SfxParamBlock.ExpectedEntryPoint;
    }
    Plat.Close(file);
  }
  Plat.Free(headers);
  return passed;
}

// Copies the string at *at (within the block's end) into its destination and
// steps past its NUL.  A string without its NUL inside the block, or longer
// than `toSize` (its NUL included), means the image is damaged.  The strings
// are bytes of the ANSI page; where the run's texts are UTF-8 they are read
// as the ANSI calls read them, into a destination of UTF8_ROOM(toSize).
static void TakeHeaderString(const uint8_t *block, uint32_t size, uint32_t *at, char *to,
                             uint32_t toSize) {
  uint32_t start = *at;
  uint32_t end = start;
  while (end < size && block[end]) end++;
  if (end >= size) ReportHeaderCorrupt();
  if (to) {
    uint32_t n = end - start;
    if (n >= toSize) ReportHeaderCorrupt();
    if (!Plat.TextIsUtf8() ||
        !Plat.AnsiToUnicode((const char *)block + start, n, to, UTF8_ROOM(toSize), false)) {
      ByteCopy(to, block + start, n);
      to[n] = 0;
    }
  }
  *at = end + 1;
}

// The after-unzip command and its parameters, each at most COMMAND_SIZE - 1
// characters: the separator becomes the end of the command, and the
// parameters are then taken as one more string.
static void TakeRunCommand(uint8_t *block, uint32_t size, uint32_t *at) {
  uint32_t end = *at;
  while (end < size && block[end] && block[end] != RUN_PARAMS_SEPARATOR) end++;
  bool params = end < size && block[end] == RUN_PARAMS_SEPARATOR;
  if (params) block[end] = 0;
  TakeHeaderString(block, size, at, PostUnzipCommand, COMMAND_SIZE);
  if (params) TakeHeaderString(block, size, at, PostUnzipParams, COMMAND_SIZE);
}

void ReadHeaderStrings() {
  if (SfxParamBlock.HeaderStringsOffset == 0) return;
  uint32_t from = SfxParamBlock.HeaderStringsOffset;
  if (from > SfxParamBlock.ArchiveOffset) ReportHeaderCorrupt();
  uint32_t n = SfxParamBlock.ArchiveOffset - from;
  if (n > HEADER_STRINGS_MAX) ReportHeaderCorrupt();
  uint8_t block[HEADER_STRINGS_MAX];
  // The disk may have been changed since start-up asked for disk 1.
  if (Spanned) PromptForDisk(1, true);
  if (Plat.Seek(ArchiveFile, (int32_t)from, FROM_START) != from) ReportHeaderCorrupt();
  int32_t got = Plat.Read(ArchiveFile, block, n);
  if (got < 0 || (uint32_t)got != n) ReportHeaderCorrupt();

  uint32_t at = 0;
  TakeHeaderString(block, n, &at, UnzipFolder, PATH_CHARS + 1);
  if (SfxParamBlock.SfxFlags & SFX_RUN_COMMAND)
    TakeRunCommand(block, n, &at);
  else
    TakeHeaderString(block, n, &at, nullptr, 0);
  static char message[UTF8_ROOM(STARTUP_MESSAGE_SIZE)];
  TakeHeaderString(block, n, &at, message, STARTUP_MESSAGE_SIZE);
  // Without the caption flag string 4 has no destination and is stepped over.
  bool custom = (SfxParamBlock.SfxFlags & SFX_CUSTOM_CAPTION) != 0;
  TakeHeaderString(block, n, &at, custom ? CaptionText : nullptr, CAPTION_SIZE);
  TakeHeaderString(block, n, &at, InfoText, INFO_SIZE);
  if (message[0]) {
    StartupMessage = (char *)Plat.Alloc(sizeof message);
    if (StartupMessage) TextCopy(StartupMessage, sizeof message, message);
  }
}
