#include "ui/status.h"

#include "common/params.h"
#include "common/report.h"
#include "common/state.h"
#include "extract/output.h"
#include "extract/hooks.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/messages.h"
#include "ui/meter.h"

HWND DialogMeter;
HWND DialogStatus;

// done * 100 / total without overflow for any 32-bit done.  A total of 0 (an
// image whose entries are all empty, or a building tool that left it out)
// shows a full Meter rather than dividing by zero.  The 64-bit quotient is
// worked out by shift and subtract: a 64-bit division would bring the C
// library's helper, with its unwind tables, into the 32-bit stub.
uint16_t MeterPercent(uint32_t done, uint32_t total) {
  if (total == 0) return 100;
  uint32_t whole = done / total;
  uint64_t rest = (uint64_t)(done % total) * 100u;  // below 100 * total
  uint32_t part = 0;
  for (int bit = 6; bit >= 0; --bit) {  // the quotient is below 100 < 2^7
    uint64_t step = (uint64_t)total << bit;
    if (rest >= step) {
      rest -= step;
      part |= 1u << bit;
    }
  }
  return (uint16_t)(whole * 100u + part);
}

namespace {

// Each new position or name repaints the Meter, and under Wine a paint is
// some ten requests to its server: a large archive of many entries, whose
// 64 KiB marks come every fraction of a millisecond, would spend more on
// them than on its bytes.  So a paint waits until kMeterPause has passed
// since the last, and what it owes is shown at a later mark, at a box's
// question (`now`) or, the Meter full, at the end of the run.
const uint32_t kMeterPause = 16;  // ms
uint32_t MeterPaintedAt;

// The status line has a name that is not painted yet.
bool StatusPaintDue;

}  // namespace

void RefreshMeter(bool now) {
  if (!MainWindow) return;
  HWND meter = DialogMeter;
  // A new position repaints the Meter at once; asking for it again would
  // only paint the same pixels a second time.  So would a position and a
  // name that the Meter already shows: a large archive moves the percentage
  // once in dozens of refreshes.  The dialog then has nothing of the run's
  // own to repaint (with the Meter shown, the status line is left alone);
  // what else damaged it is painted at the next look at the queue.  A
  // hidden Meter has nothing to paint, so it only gives the status line's
  // new name its paint; a refresh with none due asks nothing (under Wine an
  // update is a few requests to its server, at every 64 KiB of output).
  if (MeterVisible) {
    uint16_t position = MeterPercent(BytesDone, SfxParamBlock.TotalSize);
    if (MeterShows(meter, position)) return;
    uint32_t clock = Plat.TickCount();
    if (!now && clock - MeterPaintedAt < kMeterPause) return;
    MeterPaintedAt = clock;
    Plat.SendMessage(meter, MTR_SETPOS, position, 0);
  } else if (!StatusPaintDue) {
    return;
  }
  StatusPaintDue = false;
  Plat.UpdateWindow(MainWindow);
}

namespace {

// The status line names each entry as it starts, but no more often than a
// reader could follow: a name due less than kStatusPause after the last one
// waits, and the newest is shown after a later output block.  Each name
// costs the window system a few requests (under Wine, round trips to its
// server), which for an archive of tiny files is a cost of its own per
// file.  Until a run's first file is done, every name shows at once.
const uint32_t kStatusPause = 16;  // ms
uint32_t StatusShownAt;
bool StatusDue;

}  // namespace

void ShowUnzippingStatus() {
  if (MeterVisible || !MainWindow || !DialogStatus) return;
  uint32_t now = Plat.TickCount();
  StatusDue = FilesUnzipped && now - StatusShownAt < kStatusPause;
  if (StatusDue) return;
  StatusShownAt = now;
  char text[300];
  FormatUnzippingText(text, sizeof text);
  Plat.SetWindowText(DialogStatus, text);
  Plat.InvalidateRect(DialogStatus, false);
  StatusPaintDue = true;
}

bool AfterOutputBlock() {
  if (StatusDue) ShowUnzippingStatus();
  return PollAbort();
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

void InstallDialogHooks() {
  DialogHooks.refreshMeter = RefreshMeter;
  DialogHooks.entryStarted = ShowUnzippingStatus;
  DialogHooks.afterBlock = AfterOutputBlock;
}
