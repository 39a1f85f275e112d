// Entry names that are refused.
//
// A name from the archive decides where a file lands, so it must not lead
// out of the unzip folder or reach something that Windows would treat as
// other than a plain file.  With one leading separator dropped (the unzip
// folder takes its place) and split at "/" and "\", a name is refused for:
//   - a ".." component, or a separator still leading (UNC or root path);
//   - ":" anywhere (drive letters, alternate data streams);
//   - a control character, or a NUL inside the stored name, which would cut
//     it into a shorter name;
//   - a component ending in "." or " ", which Windows strips, so that "a." and
//     "a" are the same file (this also covers "." and "..");
//   - a reserved device name, bare or with an extension: CON, PRN, AUX, NUL,
//     COM1-COM9, LPT1-LPT9.
// Names are refused, never rewritten: a rewritten name is not the archive's.
#include "extract/output.h"
#include "platform/text.h"

static bool IsDeviceName(const char *component, uint32_t length) {
  // The device is the part before the first dot.
  uint32_t stem = 0;
  while (stem < length && component[stem] != '.') stem++;
  static const char *const bare[] = {"CON", "PRN", "AUX", "NUL"};
  if (stem == 3) {
    for (const char *device : bare)
      if (TextEqualNoCase(component, device, 3)) return true;
  }
  if (stem == 4 && component[3] >= '1' && component[3] <= '9')
    return TextEqualNoCase(component, "COM", 3) || TextEqualNoCase(component, "LPT", 3);
  return false;
}

static bool IsSafeComponent(const char *component, uint32_t length) {
  if (length == 0) return true;  // "a//b" or the end of a folder name
  char last = component[length - 1];
  if (last == '.' || last == ' ') return false;
  return !IsDeviceName(component, length);
}

bool IsSafeEntryName(const char *name, uint32_t storedLength) {
  if (TextLength(name) != storedLength) return false;
  if (IsSeparator(name[0])) name++;
  if (IsSeparator(name[0])) return false;
  const char *component = name;
  for (const char *p = name;; p++) {
    uint8_t c = (uint8_t)*p;
    if (c == ':' || (c >= 0x01 && c <= 0x1F)) return false;
    if (c == 0 || IsSeparator((char)c)) {
      if (!IsSafeComponent(component, (uint32_t)(p - component))) return false;
      if (c == 0) return true;
      component = p + 1;
    }
  }
}
