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
  if (!unicode) return storedLength;
  char name[NAME_MAX_STORED + 1];
  uint32_t n = Plat.UnicodeToAnsi(unicode, length, name, sizeof name, true);
  if (n == 0) {
    // The message names the entry as the page shows it, stand-ins and all.
    if (!Plat.UnicodeToAnsi(unicode, length, EntryDisplayPath, PATH_SIZE, false))
      TextCopy(EntryDisplayPath, PATH_SIZE, EntryPath);
    ReportFatalMessage(MSG_INVALID_NAME, EntryDisplayPath);
  }
  TextCopy(EntryPath, PATH_SIZE, name);
  TextCopy(EntryDisplayPath, PATH_SIZE, name);
  return n;
}
