#include "ui/status.h"

#include "extract/output.h"
#include "extract/pipeline.h"
#include "extract/walker.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/messages.h"
#include "startup/image.h"

HWND MainWindow;
bool MeterVisible;

// done * 100 / total without overflow for any 32-bit done.  A total of 0 (an
// image whose entries are all empty, or a building tool that left it out)
// shows a full Meter rather than dividing by zero.
uint16_t MeterPercent(uint32_t done, uint32_t total) {
  if (total == 0) return 100;
  return (uint16_t)((uint64_t)done * 100u / total);
}

void RefreshMeter() {
  if (!MainWindow) return;
  HWND meter = Plat.GetDlgItem(MainWindow, IDC_METER);
  if (MeterVisible)
    Plat.SendMessage(meter, MTR_SETPOS, MeterPercent(BytesDone, SfxParamBlock.TotalSize), 0);
  if (meter) Plat.InvalidateRect(meter, false);
  Plat.UpdateWindow(MainWindow);
}

void FormatUnzippingText(char *buffer, uint32_t size) {
  FormatText(buffer, size, GetMessageText(MSG_UNZIPPING), BaseName(EntryDisplayPath));
}

void ShowUnzippingStatus() {
  if (MeterVisible || !MainWindow) return;
  char text[300];
  FormatUnzippingText(text, sizeof text);
  Plat.SetDlgItemText(MainWindow, IDC_STATUS, text);
  HWND status = Plat.GetDlgItem(MainWindow, IDC_STATUS);
  if (status) Plat.InvalidateRect(status, false);
}
