// The unzip folder's default and the characters no unzip folder may hold.
//
// A candidate for the default folder that does not fit its buffer is passed
// over, never cut into another folder.
#include "ui/unzipfolder.h"

#include "common/paths.h"
#include "common/state.h"
#include "extract/output.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/messages.h"

// A character with a separator byte, and a lead byte left without its
// second byte: the "\" a path puts after it would join it as that byte, so
// what goes "into" the folder would land beside it instead.
bool HasUnsupportedChars(const char *text) {
  if (!text) return false;
  for (const char *p = text; *p; p = NextChar(p)) {
    if (NextChar(p) - p == 2 && (IsSeparator(p[0]) || IsSeparator(p[1]))) return true;
    if (!p[1] && Plat.IsDbcsLeadByte((uint8_t)*p)) return true;
  }
  return false;
}

// TMP or TEMP, when set, not empty, whole and without unsupported characters.
static bool EnvironmentFolder(const char *name, char *work) {
  uint32_t n = Plat.GetEnv(name, work, PATH_SIZE);
  return n > 0 && n < PATH_SIZE && !HasUnsupportedChars(work);
}

// The Windows folder's TEMP folder, made when it is missing; something else
// of that name is no candidate.
static bool WindowsTempFolder(char *work) {
  const uint32_t limit = 250;
  uint32_t n = Plat.WindowsFolder(work, limit);
  if (n == 0 || n >= limit) return false;
  if (!AppendSeparator(work) || !TextAppend(work, PATH_SIZE, GetMessageText(MSG_TEMP)))
    return false;
  bool isFolder = false;
  if (!PathExists(work, &isFolder)) {
    if (!CreateFolder(work)) return false;
    isFolder = true;
  }
  return isFolder && !HasUnsupportedChars(work);
}

bool DefaultUnzipFolder(char *folder) {
  static char work[PATH_SIZE];
  if (!EnvironmentFolder("TMP", work) && !EnvironmentFolder("TEMP", work) &&
      !WindowsTempFolder(work))
    return false;
  StripTrailingSeparator(work);
  TextCopy(folder, PATH_SIZE, work);
  return true;
}
