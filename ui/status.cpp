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

// What the run shows in the dialog, the Meter or the status line's names,
// changes no more often than a reader could follow: a change due less than
// kPaintPause after the last one shown waits, and what it owes is shown
// later.  Each change costs the window system some requests (under Wine,
// round trips to its server), which for a fast run would cost more than its
// bytes.
const uint32_t kPaintPause = 16;  // ms

// Whether a change must wait, the last one shown at *shownAt; when it need
// not, or must not (`atOnce`), it is taken as shown now.
bool PaintWaits(uint32_t *shownAt, bool atOnce) {
  uint32_t now = Plat.TickCount();
  if (!atOnce && now - *shownAt < kPaintPause) return true;
  *shownAt = now;
  return false;
}

// Each new position or name repaints the Meter (some ten requests under
// Wine), and a large archive of many entries reaches a 64 KiB mark every
// fraction of a millisecond: what a mark owes is shown at a later mark, at a
// box's question (`now`) or, the Meter full, at the end of the run.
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
    if (PaintWaits(&MeterPaintedAt, now)) return;
    Plat.SendMessage(meter, MTR_SETPOS, position, 0);
  } else if (!StatusPaintDue) {
    return;
  }
  StatusPaintDue = false;
  Plat.UpdateWindow(MainWindow);
}

namespace {

// The status line names each entry as it starts; a name that must wait is
// shown after a later output block, the newest then.  For an archive of
// tiny files each name is a cost of its own per file.  Until a run's first
// file is done, every name shows at once.
uint32_t StatusShownAt;
bool StatusDue;

}  // namespace

void ShowUnzippingStatus() {
  if (MeterVisible || !MainWindow || !DialogStatus) return;
  StatusDue = PaintWaits(&StatusShownAt, FilesUnzipped == 0);
  if (StatusDue) return;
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
