#include "ui/status.h"

#include "extract/output.h"
#include "extract/pipeline.h"
#include "extract/walker.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/messages.h"
#include "startup/image.h"
#include "ui/meter.h"

HWND MainWindow;
HWND DialogMeter;
HWND DialogStatus;
bool MeterVisible;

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

void RefreshMeter() {
  if (!MainWindow) return;
  HWND meter = DialogMeter;
  // A new position repaints the Meter at once; asking for it again would
  // only paint the same pixels a second time.  So would a position and a
  // name that the Meter already shows: a large archive moves the percentage
  // once in dozens of refreshes.  The dialog then has nothing of the run's
  // own to repaint (with the Meter shown, the status line is left alone);
  // what else damaged it is painted at the next look at the queue.
  if (MeterVisible) {
    uint16_t position = MeterPercent(BytesDone, SfxParamBlock.TotalSize);
    if (MeterShows(meter, position)) return;
    Plat.SendMessage(meter, MTR_SETPOS, position, 0);
  } else if (meter)
    Plat.InvalidateRect(meter, false);
  Plat.UpdateWindow(MainWindow);
}

void FormatUnzippingText(char *buffer, uint32_t size) {
  FormatText(buffer, size, GetMessageText(MSG_UNZIPPING), BaseName(EntryDisplayPath));
}

void ShowUnzippingStatus() {
  if (MeterVisible || !MainWindow || !DialogStatus) return;
  char text[300];
  FormatUnzippingText(text, sizeof text);
  Plat.SetWindowText(DialogStatus, text);
  Plat.InvalidateRect(DialogStatus, false);
}
