#include "common/report.h"

#include "common/state.h"
#include "platform/platform.h"
#include "platform/text.h"

const char MainCaption[] = "Ostrel Self-Extractor";

namespace {

// The log file and the console: 0 before they are opened (a handle of
// either backend is above 0), NO_FILE when there is none.
PlatFile Outputs[2];

// A nibble for each kind of box, by its buttons: MB_OK gives IDOK,
// MB_OKCANCEL IDCANCEL, MB_ABORTRETRYIGNORE IDABORT, MB_YESNOCANCEL IDYES,
// MB_YESNO IDNO, MB_RETRYCANCEL IDCANCEL (and the two kinds the system
// never shows IDCANCEL and IDOK).
const uint32_t kSilentAnswers = (IDOK << 28) | (IDCANCEL << 24) | (IDCANCEL << 20) |
                                (IDNO << 16) | (IDYES << 12) | (IDABORT << 8) | (IDCANCEL << 4) |
                                IDOK;

void Put(const char *text, uint32_t length) {
  for (PlatFile out : Outputs)
    if (out > 0) Plat.Write(out, text, length);
}

// The text with its line feeds written as "\n", so that a box is one line.
void PutEscaped(const char *text) {
  for (;;) {
    uint32_t n = 0;
    while (text[n] && text[n] != '\n') n++;
    Put(text, n);
    if (!text[n]) return;
    const char escape[2] = {'\\', 'n'};
    Put(escape, 2);
    text += n + 1;
  }
}

// The separators are made in place: as texts they would take room in the
// stub's constant data for a few bytes each.
void PutLine(const char *caption, const char *text) {
  const char bar[3] = {' ', '|', ' '}, end[2] = {'\r', '\n'};
  PutEscaped(caption);
  Put(bar, 3);
  PutEscaped(text);
  Put(end, 2);
}

}  // namespace

void OpenReport(const char *logPath) {
  Outputs[0] = logPath[0] ? Plat.OpenAppend(logPath) : NO_FILE;
  Outputs[1] = Plat.OpenAppend(nullptr);
}

int ShowBox(const char *text, const char *caption, UINT style) {
  PutLine(caption, text);
  if (Silent) return (kSilentAnswers >> ((style & 7) * 4)) & 0xF;
  return Plat.MessageBox(MainWindow, text, caption, style);
}

void ReportLine(const char *text) { PutLine(MainCaption, text); }

void CloseReport(int exitCode) {
  char text[80];
  // Not a built-in text: a damaged image ends before they are loaded.
  FormatText(text, sizeof text, "%u file(s) unzipped, exit code %u", FilesUnzipped,
             (uint32_t)exitCode);
  ReportLine(text);
  for (PlatFile &out : Outputs) {
    if (out > 0) Plat.Close(out);
    out = 0;
  }
}

bool AskOkCancel(const char *text) {
  return ShowBox(text, MainCaption, MB_OKCANCEL) == IDOK;
}
