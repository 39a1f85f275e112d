// The name an entry is created under: the stored one, or a UTF-8 one.
// Which names are refused: common/paths.h.
#include "extract/output.h"

#include "codec/crc32.h"
#include "common/abort.h"
#include "common/report.h"
#include "extract/extras.h"
#include "extract/listing.h"
#include "platform/text.h"
#include "resources/messages.h"

// Which name an entry has.  Stored names are bytes of the ANSI code page,
// unless general-purpose bit 11 marks them UTF-8; a writer may also put a
// UTF-8 name beside them in a Unicode path record (0x7075: a version byte
// of 1, the CRC-32 of the stored name, the name), valid only while that CRC
// still matches, so a tool that renamed the entry without knowing the
// record leaves it behind unheeded.  A Unicode name reaches the file system
// in the running system's page: taken only where the page holds it exactly,
// for a stand-in character could be a separator or a dot, and then checked
// as any stored name.
static char UnicodeName[EXTRA_KEPT - 9];
static uint32_t UnicodeNameLength, UnicodeNameKept, UnicodeNameCrc;
static bool UnicodeNameFound;

void ForgetUnicodeName() { UnicodeNameFound = false; }

void TakeUnicodeNameRecord(const uint8_t *record, uint32_t kept, uint32_t size) {
  if (ReadU16(record) != 0x7075 || size < 5 || kept < 9 || record[4] != 1) return;
  UnicodeNameFound = true;
  UnicodeNameCrc = ReadU32(record + 5);
  UnicodeNameLength = size - 5;
  UnicodeNameKept = kept - 9;
  ByteCopy(UnicodeName, record + 9, UnicodeNameKept);
}

static uint32_t NameCrc(const char *name, uint32_t length) {
  uint32_t saved = CrcRegister;
  CrcRegister = 0xFFFFFFFFu;
  UpdateCrc((const uint8_t *)name, length);
  uint32_t crc = ~CrcRegister;
  CrcRegister = saved;
  return crc;
}

const char *RecordedUnicodeName(const char *stored, uint32_t storedLength, uint32_t *length,
                               uint32_t *kept) {
  if (!UnicodeNameFound || UnicodeNameCrc != NameCrc(stored, storedLength)) return nullptr;
  *length = UnicodeNameLength;
  *kept = UnicodeNameKept;
  return UnicodeName;
}

// The message names the entry as the system shows it, stand-ins and all:
// UTF-8 through the page where the page is the run's form, else the bytes
// as they are, which the platform shows as the page's where they are no
// UTF-8.
static void RefuseName(const char *name, uint32_t length, bool unicode) {
  if (!unicode || Plat.TextIsUtf8() ||
      !Plat.UnicodeToAnsi(name, length, EntryDisplayPath, PATH_SIZE, false)) {
    uint32_t n = length < PATH_SIZE ? length : PATH_SIZE - 1;
    ByteCopy(EntryDisplayPath, name, n);
    EntryDisplayPath[n] = 0;
  }
  ReportFatalMessage(MSG_INVALID_NAME, EntryDisplayPath);
}

static bool IsUtf8(const char *text, uint32_t length) {
  for (uint32_t at = 0, c, step; at < length; at += step)
    if (!(step = Utf8Decode((const uint8_t *)text + at, length - at, &c)) || c == 0) return false;
  return true;
}

// A stored name holding a NUL is left as it is, for the name check to
// refuse: a conversion would end it there.
uint32_t TakeEntryName(uint32_t storedLength) {
  const char *unicode = nullptr;
  uint32_t length = 0, kept = 0;
  if (LocalHeader.Flags & 0x800) {
    unicode = EntryPath;
    length = storedLength;
  } else if ((unicode = RecordedUnicodeName(EntryPath, storedLength, &length, &kept)) &&
             kept < length) {
    ReportFatal(GetMessageText(MSG_NAME_TOO_LONG));
  }
  bool utf8 = Plat.TextIsUtf8();
  if (!unicode && (!utf8 || TextLength(EntryPath) != storedLength)) return storedLength;
  // Three bytes of UTF-8 at most for each of the page's.
  char name[3 * NAME_MAX_STORED + 1];
  uint32_t n;
  if (!unicode) {
    // The page's bytes, read as the system's ANSI calls read them, name the
    // same file through the wide calls.
    n = Plat.AnsiToUnicode(EntryPath, storedLength, name, sizeof name, true);
    if (n == 0) RefuseName(EntryPath, storedLength, false);
  } else if (utf8) {
    if (!IsUtf8(unicode, length) || length >= sizeof name) RefuseName(unicode, length, true);
    ByteCopy(name, unicode, length);
    name[n = length] = 0;
  } else {
    n = Plat.UnicodeToAnsi(unicode, length, name, sizeof name, true);
    if (n == 0) RefuseName(unicode, length, true);
  }
  TextCopy(EntryPath, PATH_SIZE, name);
  TextCopy(EntryDisplayPath, PATH_SIZE, name);
  return n;
}
