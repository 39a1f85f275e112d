// Paths and entry names: see common/paths.h.
//
// Entry names that are refused:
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
//     superscript 1, 2 or 3, in the texts' form ("NUL .txt" is the NUL
//     device);
//   - a lead byte of the active code page without a second byte that can
//     end a double-byte character (at least 0x40): at the end of the name
//     Windows would drop it, and before a separator, a dot or a blank it
//     would hide that byte from the checks above.
// The name is scanned by characters of the active code page, so the second
// byte of a double-byte character (which may be 0x5C or 0x7C) is neither a
// separator nor a refused character.  UTF-8 texts have no lead bytes in
// that sense: every byte of a character past ASCII is 0x80 or more.  Names
// are refused, never rewritten: a rewritten name is not the archive's.
#include "common/paths.h"

#include "platform/platform.h"
#include "platform/text.h"

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A separator byte always starts a character: no lead byte has its value.
bool EndsWithSeparator(const char *path) {
  const char *last = LastChar(path);
  return last && IsSeparator(*last);
}

bool AppendSeparator(char *path, uint32_t size) {
  if (path[0] && EndsWithSeparator(path)) return true;
  return TextAppend(path, size, "\\");
}

void StripTrailingSeparator(char *path) {
  const char *before;
  char *last = (char *)LastChar(path, &before);
  if (TextLength(path) > 2 && *last == '\\' && *before != '\\' && *before != ':') *last = 0;
}

const char *BaseName(const char *path) {
  const char *base = path;
  if (path[0] == 0) return path;
  for (const char *p = NextChar(path); *p; p = NextChar(p))
    if (IsSeparator(*p)) base = p + 1;
  return base;
}

char *BaseName(char *path) { return (char *)BaseName((const char *)path); }

bool JoinPath(char *path, uint32_t size, const char *folder, const char *name) {
  return TextCopy(path, size, folder) && AppendSeparator(path, size) &&
         TextAppend(path, size, name);
}

// True when the `length` bytes are one digit as Windows reads a device's
// number: 0 to 9, or superscript 1, 2 or 3, which are one byte of code page
// 1252 (B9, B2, B3) and two of UTF-8 (C2 B9, C2 B2, C2 B3).
static bool IsDeviceDigit(const char *p, uint32_t length) {
  uint8_t last = (uint8_t)p[length - 1];
  bool superscript = last == 0xB9 || last == 0xB2 || last == 0xB3;
  if (Plat.TextIsUtf8() && length == 2) return (uint8_t)p[0] == 0xC2 && superscript;
  return length == 1 && ((last >= '0' && last <= '9') || (superscript && !Plat.TextIsUtf8()));
}

static bool IsDeviceName(const char *component, uint32_t length) {
  uint32_t stem = 0;
  while (stem < length && component[stem] != '.') stem++;
  while (stem > 0 && component[stem - 1] == ' ') stem--;
  static const char *const named[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (const char *device : named)
    if (TextLength(device) == stem && TextEqualNoCase(component, device, stem)) return true;
  if (stem < 4 || !(TextEqualNoCase(component, "COM", 3) || TextEqualNoCase(component, "LPT", 3)))
    return false;
  return IsDeviceDigit(component + 3, stem - 3);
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

