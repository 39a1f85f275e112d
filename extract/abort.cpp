// Fatal reports, the recovery points and the write check.
#include "extract/abort.h"

#include <stdarg.h>

#include "extract/output.h"
#include "extract/pipeline.h"
#include "extract/walker.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/messages.h"
#include "startup/startup.h"
#include "ui/report.h"
#include "ui/status.h"

RecoveryPoint StartupPoint;
RecoveryPoint RunPoint;
int AbortCode;
char *MessageBuffer;

void AbortRun(int code) {
  AbortCode = code;
  // The run point shadows the start-up point while a run is in progress.
  if (RunPoint.armed) __builtin_longjmp(RunPoint.jump, 1);
  if (StartupPoint.armed) __builtin_longjmp(StartupPoint.jump, 1);
  __builtin_trap();  // a failure with no point armed is a fault of the caller
}

void ReportFatal(const char *text) {
  ShowBox(text, MainCaption, MB_OK | MB_ICONERROR);
  AbortRun(ABORT_ERROR);
}

void ReportHeaderCorrupt() { ReportFatal(HeaderCorruptText); }

void ReportFatalMessage(int id, ...) {
  va_list args;
  va_start(args, id);
  FormatTextV(MessageBuffer, MESSAGE_BUFFER_SIZE, GetMessageText(id), args);
  va_end(args);
  ReportFatal(MessageBuffer);
}

void ReportReadError(int code) {
  FormatText(MessageBuffer, MESSAGE_BUFFER_SIZE, GetMessageText(MSG_READ_ERROR), ArchivePath);
  char suffix[16];
  FormatText(suffix, sizeof suffix, " <%d>", code);
  TextAppend(MessageBuffer, MESSAGE_BUFFER_SIZE, suffix);
  ReportFatal(MessageBuffer);
}

void CheckWrite(int32_t result, uint32_t count) {
  if (result < 0 || (uint32_t)result != count)
    ReportFatalMessage(MSG_WRITE_ERROR, EntryDisplayPath);
  if (PollAbort()) AbortRun(ABORT_ERROR);
}

// The user's chance to abort between two output blocks.  The pending
// messages are taken one by one: mouse movement keeps the wait cursor, a
// click or key on the dialog becomes the abort question (and is never
// delivered, so no button of the dialog acts during a run), input to other
// windows is dropped, and everything else (painting, timers) is dispatched.
bool PollAbort() {
  MSG msg;
  while (Plat.PeekMessage(&msg)) {
    switch (msg.message) {
      case WM_SETCURSOR:
      case WM_NCMOUSEMOVE:
      case WM_MOUSEMOVE:
        Plat.SetCursor(WaitCursor);
        break;
      case WM_CHAR:
        if (!(msg.lParam & 0x80000000)) break;  // a character of a held key: dropped
        [[fallthrough]];
      case WM_KEYDOWN:
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
      case WM_NCLBUTTONDOWN:
      case WM_NCLBUTTONDBLCLK:
      case WM_VKEYTOITEM:
        if (MainWindow && (msg.hwnd == MainWindow || Plat.GetParent(msg.hwnd) == MainWindow)) {
          ForgetKnownFolders();
          return ShowBox(GetMessageText(MSG_ABORT_QUESTION), MainCaption,
                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
        }
        break;
      default:
        Plat.TranslateMessage(&msg);
        Plat.DispatchMessage(&msg);
        break;
    }
  }
  return false;
}

bool AskOkCancel(const char *text) {
  return ShowBox(text, MainCaption, MB_OKCANCEL) == IDOK;
}
