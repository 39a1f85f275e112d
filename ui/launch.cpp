// Starting other programs.
//
// The after-unzip command goes through the shell, so that a document opens
// in its program as well as a program starts; the shell is first asked for
// the program associated with the file, which tells "no program for this
// type" (message 46) from every other failure (message 14).  The archiver is
// a plain program start of its registered open command, pointed at the
// running self-extractor.
#include "ui/launch.h"

#include <stdarg.h>

#include "extract/abort.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/messages.h"
#include "startup/image.h"
#include "ui/status.h"

namespace {

const uintptr_t SE_ERR_NOASSOC = 31;
const char kArchiverKey[] = "ostrel\\shell\\open\\command";

void Report(int message, UINT style, ...) {
  va_list args;
  va_start(args, style);
  FormatTextV(MessageBuffer, MESSAGE_BUFFER_SIZE, GetMessageText(message), args);
  va_end(args);
  Plat.MessageBox(MainWindow, MessageBuffer, MainCaption, style);
}

uintptr_t StartDirect(const char *command, const char *params) {
  if (!params[0]) return Plat.WinExec(command);
  // A line that does not fit is not started: a cut line names another
  // program or other arguments.
  char line[ARCHIVER_LINE_SIZE + PATH_SIZE];
  if (!TextCopy(line, sizeof line, command) || !TextAppend(line, sizeof line, " ") ||
      !TextAppend(line, sizeof line, params))
    return 0;
  return Plat.WinExec(line);
}

// The end of the program part of a registered command: its first blank
// outside double quotes, so that a quoted program path with blanks in it
// stays whole.  A value without such a blank gets one after it.
uint32_t ProgramPartEnd(char *value) {
  bool quoted = false;
  uint32_t i = 0;
  for (; value[i]; i++) {
    if (value[i] == '"') quoted = !quoted;
    else if (value[i] == ' ' && !quoted) return i + 1;
  }
  value[i] = ' ';
  return i + 1;
}

}  // namespace

const char *SplitCommand(const char *command, char *folder, uint32_t size) {
  const char *last = nullptr;
  for (const char *p = command; *p; p++)
    if (*p == '\\') last = p;
  folder[0] = 0;
  if (!last) return command;
  // A drive root ("C:\"), a doubled backslash and ".\" keep their
  // backslash, and so does a leading one: it stands for the current drive's
  // root.
  uint32_t keep = (uint32_t)(last - command);
  if (keep == 0 || last[-1] == ':' || last[-1] == '\\' || last[-1] == '.') keep++;
  if (keep < size) {
    ByteCopy(folder, command, keep);
    folder[keep] = 0;
  }
  return last + 1;
}

uintptr_t RunCommand(const char *command, const char *params, uintptr_t *result) {
  if (result == RUN_DIRECT) return StartDirect(command, params);
  char folder[ARCHIVER_LINE_SIZE];
  char program[PATH_SIZE];
  const char *file = SplitCommand(command, folder, sizeof folder);
  uintptr_t code = Plat.FindExecutable(file, folder, program);
  if (code == SE_ERR_NOASSOC) {
    Report(MSG_NO_ASSOCIATION, MB_OK | MB_ICONERROR, command);
    return 0;
  }
  if (code > 32) {
    const char *verb = (SfxParamBlock.SfxFlags & SFX_INSTALL_VERB) ? "Install" : nullptr;
    code = Plat.ShellExecute(MainWindow, verb, command, params[0] ? params : nullptr);
    if (result) *result = code;
    if (code > 32) return code;
  }
  Report(MSG_COMMAND_ERROR, MB_OK, (int)code, command);
  return 0;
}

void FormArchiverCommand(char *line, const char *registered) {
  TextCopy(line, PATH_SIZE, registered);
  uint32_t at = ProgramPartEnd(line);
  // The registered value fits PATH_SIZE and the path PATH_CHARS, so the
  // line fits whole: nothing is cut.
  FormatText(line + at, ARCHIVER_LINE_SIZE - at, "\"%s\"", ArchivePath);
  // A spanned set whose parts are .ZIP files: the archiver opens the set's
  // archive, not the self-extractor.
  uint32_t n = TextLength(line);
  if (Spanned && !SpannedExeParts && n >= at + 5) ByteCopy(line + n - 4, "zip", 3);
}

bool LaunchArchiver() {
  char registered[PATH_SIZE];
  if (!Plat.ShiftKeyDown() && Plat.ReadClassesRootValue(kArchiverKey, registered, PATH_SIZE)) {
    char line[ARCHIVER_LINE_SIZE];
    FormArchiverCommand(line, registered);
    return RunCommand(line, "", RUN_DIRECT) > 31;
  }
  Plat.MessageBox(MainWindow, GetMessageText(MSG_ARCHIVER_MISSING), MainCaption, MB_OK);
  return false;
}
