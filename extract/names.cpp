// Entry names that are refused.
//
// A name from the archive decides where a file lands, so it must not lead
// out of the unzip folder or reach something that Windows would treat as
// other than a plain file.  With one leading separator dropped (the unzip
// folder takes its place) and split at "/" and "\", a name is refused for:
//   - being empty (it would name the unzip folder itself);
//   - a ".." component, or a separator still leading (UNC or root path);
//   - ":" anywhere (drive letters, alternate data streams);
//   - a control character, or a NUL inside the stored name, which would cut
//     it into a shorter name;
//   - one of < > " | ? *, which Windows refuses in names; "?" and "*" would
//     also act as wildcards when the existence of the file is asked;
//   - a component ending in "." or " ", which Windows strips, so that "a." and
//     "a" are the same file (this also covers "." and "..");
//   - a reserved device name in any component: the part before the first
//     dot, without the blanks that Windows strips from its end, is CON, PRN,
//     AUX, NUL, CONIN$, CONOUT$, CLOCK$, or COM or LPT with a digit or a
//     superscript 1, 2 or 3 ("NUL .txt" is the NUL device);
//   - a lead byte of the active code page without a second byte that can
//     end a double-byte character (at least 0x40): at the end of the name
//     Windows would drop it, and before a separator, a dot or a blank it
//     would hide that byte from the checks above.
// The name is scanned by characters of the active code page, so the second
// byte of a double-byte character (which may be 0x5C or 0x7C) is neither a
// separator nor a refused character.  Names are refused, never rewritten: a
// rewritten name is not the archive's.
#include "extract/output.h"

#include "codec/crc32.h"
#include "common/abort.h"
#include "common/report.h"
#include "extract/extras.h"
#include "extract/listing.h"
#include "platform/text.h"
#include "resources/messages.h"

static bool IsDeviceName(const char *component, uint32_t length) {
  uint32_t stem = 0;
  while (stem < length && component[stem] != '.') stem++;
  while (stem > 0 && component[stem - 1] == ' ') stem--;
  static const char *const named[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (const char *device : named)
    if (TextLength(device) == stem && TextEqualNoCase(component, device, stem)) return true;
  if (stem != 4 || !(TextEqualNoCase(component, "COM", 3) || TextEqualNoCase(component, "LPT", 3)))
    return false;
  uint8_t digit = (uint8_t)component[3];
  return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

static bool IsSafeComponent(const char *component, uint32_t length) {
  if (length == 0) return true;  // "a//b" or the end of a folder name
  char last = component[length - 1];
  if (last == '.' || last == ' ') return false;
  return !IsDeviceName(component, length);
}

static bool IsRefusedByte(uint8_t c) {
  if (c < 0x20) return true;
  for (const char *p = ":<>\"|?*"; *p; p++)
    if (c == (uint8_t)*p) return true;
  return false;
}

bool IsSafeEntryName(const char *name, uint32_t storedLength) {
  if (storedLength == 0 || TextLength(name) != storedLength) return false;
  if (IsSeparator(name[0])) name++;
  if (IsSeparator(name[0])) return false;
  const char *component = name;
  for (const char *p = name;; p = NextChar(p)) {
    uint8_t c = (uint8_t)*p;
    if (c == 0 || IsSeparator((char)c)) {
      if (!IsSafeComponent(component, (uint32_t)(p - component))) return false;
      if (c == 0) return true;
      component = p + 1;
    } else if (Plat.IsDbcsLeadByte(c)) {
      if ((uint8_t)p[1] < 0x40) return false;
    } else if (IsRefusedByte(c)) {
      return false;
    }
  }
}

// A listing's name joins its folder's path: a separator in it (a
// best-fitted full-width backslash, say) would make a path elsewhere.
bool IsJoinableName(const char *name) {
  for (const char *p = name; *p; p = NextChar(p))
    if (IsSeparator(*p) || *p == ':') return false;
  return *name && IsSafeComponent(name, TextLength(name));
}

// Which name an entry has.  Stored names are bytes of the ANSI code page,
// unless general-purpose bit 11 marks them UTF-8; a writer may also put a
// UTF-8 name beside them in a Unicode path record (0x7075: a version byte
// of 1, the CRC-32 of the stored name, the name), valid only while that CRC
// still matches, so a tool that renamed the entry without knowing the
// record leaves it behind unheeded.  A Unicode name reaches the file system
// in the running system's page: taken only where the page holds it exactly,
// for a stand-in character could be a separator or a dot, and then checked
// as any stored name.
static char UnicodeName[3 * NAME_MAX_STORED + 1];
static uint32_t UnicodeNameLength, UnicodeNameCrc;
static bool UnicodeNameFound, UnicodeNameTooLong;

void ForgetUnicodeName() { UnicodeNameFound = UnicodeNameTooLong = false; }

void TakeUnicodeNameRecord(const uint8_t *record, uint32_t kept, uint32_t size) {
  if (ReadU16(record) != 0x7075 || size < 5 || record[4] != 1) return;
  UnicodeNameFound = true;
  UnicodeNameCrc = ReadU32(record + 5);
  UnicodeNameLength = size - 5;
  UnicodeNameTooLong = 9 + UnicodeNameLength > kept;
  if (!UnicodeNameTooLong) ByteCopy(UnicodeName, record + 9, UnicodeNameLength);
}

static uint32_t NameCrc(const char *name, uint32_t length) {
  uint32_t saved = CrcRegister;
  CrcRegister = 0xFFFFFFFFu;
  UpdateCrc((const uint8_t *)name, length);
  uint32_t crc = ~CrcRegister;
  CrcRegister = saved;
  return crc;
}

uint32_t TakeEntryName(uint32_t storedLength) {
  const char *unicode = nullptr;
  uint32_t length = 0;
  if (LocalHeader.Flags & 0x800) {
    unicode = EntryPath;
    length = storedLength;
  } else if (UnicodeNameFound && UnicodeNameCrc == NameCrc(EntryPath, storedLength)) {
    if (UnicodeNameTooLong) ReportFatal(GetMessageText(MSG_NAME_TOO_LONG));
    unicode = UnicodeName;
    length = UnicodeNameLength;
  }
  if (!unicode) return storedLength;
  // Messages name the entry as the page shows it, stand-ins and all.
  char name[NAME_MAX_STORED + 1];
  if (!Plat.UnicodeToAnsi(unicode, length, EntryDisplayPath, PATH_SIZE, false))
    TextCopy(EntryDisplayPath, PATH_SIZE, EntryPath);
  uint32_t n = Plat.UnicodeToAnsi(unicode, length, name, sizeof name, true);
  if (n == 0) ReportFatalMessage(MSG_INVALID_NAME, EntryDisplayPath);
  TextCopy(EntryPath, PATH_SIZE, name);
  return n;
}
