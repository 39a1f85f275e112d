// Starting other programs.
//
// The after-unzip command goes through the shell, so that a document opens
// in its program as well as a program starts; the shell is first asked for
// the program associated with the file, which tells "no program for this
// type" (message 46) from every other failure (message 14).  The archiver is
// a plain program start of its registered open command, pointed at the
// running self-extractor.
#include "ui/launch.h"

#include "common/abort.h"
#include "common/params.h"
#include "common/report.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/messages.h"

void *StartedProcess;

namespace {

const uintptr_t SE_ERR_NOASSOC = 31;
const char kArchiverKey[] = "ostrel\\shell\\open\\command";

}  // namespace

const char *SplitCommand(const char *command, char *folder, uint32_t size) {
  // By characters: the second byte of a double-byte character may be 0x5C.
  const char *last = nullptr, *before = nullptr;
  for (const char *p = command, *previous = nullptr; *p; previous = p, p = NextChar(p))
    if (*p == '\\') {
      last = p;
      before = previous;
    }
  folder[0] = 0;
  if (!last) return command;
  // A drive root ("C:\"), a doubled backslash and ".\" keep their
  // backslash, and so does a leading one: it stands for the current drive's
  // root.
  uint32_t keep = (uint32_t)(last - command);
  if (!before || *before == ':' || *before == '\\' || *before == '.') keep++;
  if (keep < size) {
    ByteCopy(folder, command, keep);
    folder[keep] = 0;
  }
  return last + 1;
}

uintptr_t RunCommand(const char *command, const char *params, uintptr_t *result) {
  if (result == RUN_DIRECT) {
    // A line that does not fit is not started: a cut line names another
    // program or other arguments.
    static char line[ARCHIVER_LINE_SIZE + PATH_SIZE];
    if (params[0]) {
      if (!FormatText(line, sizeof line, "%s %s", command, params)) return 0;
      command = line;
    }
    return Plat.WinExec(command);
  }
  static char folder[ARCHIVER_LINE_SIZE];
  static char program[PATH_SIZE];
  const char *file = SplitCommand(command, folder, sizeof folder);
  uintptr_t code = Plat.FindExecutable(file, folder, program);
  UINT style = MB_OK | MB_ICONERROR;
  if (code == SE_ERR_NOASSOC) {
    FormatText(MessageBuffer, MESSAGE_BUFFER_SIZE, GetMessageText(MSG_NO_ASSOCIATION), command);
  } else {
    if (code > 32) {
      const char *verb = (SfxParamBlock.SfxFlags & SFX_INSTALL_VERB) ? "Install" : nullptr;
      // The process is kept only to be waited for.
      bool wait = (SfxParamBlock.SfxFlags & SFX_WAIT) != 0;
      code = Plat.ShellExecute(MainWindow, verb, command, params[0] ? params : nullptr,
                               wait ? &StartedProcess : nullptr);
      if (result) *result = code;
      if (code > 32) return code;
    }
    FormatText(MessageBuffer, MESSAGE_BUFFER_SIZE, GetMessageText(MSG_COMMAND_ERROR), (int)code,
               command);
    style = MB_OK;
  }
  ShowBox(MessageBuffer, MainCaption, style);
  return 0;
}

// The program part of the registered command ends at its first blank
// outside double quotes, so that a quoted program path with blanks in it
// stays whole; a value without such a blank is all program.  The registered
// value fits ARCHIVER_VALUE_SIZE and the path PATH_SIZE, so the line fits whole:
// nothing is cut.
void FormArchiverCommand(char *line) {
  uint32_t at = 0;
  bool quoted = false;
  for (char c; (c = line[at]) != 0 && (c != ' ' || quoted); at++)
    if (c == '"') quoted = !quoted;
  FormatText(line + at, ARCHIVER_LINE_SIZE - at, " \"%s\"", ArchivePath);
  // A spanned set whose parts are .ZIP files: the archiver opens the set's
  // archive, not the self-extractor.
  uint32_t n = TextLength(ArchivePath);
  if (Spanned && !SpannedExeParts && n >= 3) ByteCopy(line + at + 2 + n - 3, "zip", 3);
}

bool LaunchArchiver() {
  static char line[ARCHIVER_LINE_SIZE];
  if (!Plat.ShiftKeyDown() && Plat.ReadClassesRootValue(kArchiverKey, line, ARCHIVER_VALUE_SIZE)) {
    FormArchiverCommand(line);
    return RunCommand(line, "", RUN_DIRECT) > 31;
  }
  ShowBox(GetMessageText(MSG_ARCHIVER_MISSING), MainCaption, MB_OK);
  return false;
}
