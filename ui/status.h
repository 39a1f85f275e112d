// The parts of the main dialog that an extraction run touches: the owner of
// every box, the status line and the Meter's position.
#ifndef OSTREL_UI_STATUS_H
#define OSTREL_UI_STATUS_H

#include <stdint.h>

#include "platform/wintypes.h"

enum {
  IDC_INTRO = 101,
  IDC_OVERWRITE = 102,
  IDC_RUNCMD_TEXT = 103,
  IDC_HELP = 104,
  IDC_FOLDER_LABEL = 105,
  IDC_FOLDER = 106,
  IDC_STATUS = 109,
  IDC_RUNCMD = 111,
  IDC_ABOUT = 112,
  IDC_RUN_ARCHIVER = 113,
  IDC_BROWSE = 115,
  IDC_METER = 201,
};

enum {
  MTR_SETRANGE = WM_USER,
  MTR_GETRANGE = WM_USER + 1,
  MTR_SETPOS = WM_USER + 2,
  MTR_GETPOS = WM_USER + 3,
};

extern HWND MainWindow;  // none until the main dialog exists
// The main dialog's Meter, found before each run: asking the dialog for it
// lists the dialog's windows (under Wine a request to its server), which
// once per 64 KiB of output is a cost of its own.
extern HWND DialogMeter;
// The status line, found with the Meter: a small archive names each entry
// there until the Meter shows, once per file.
extern HWND DialogStatus;
extern bool MeterVisible;

// The percentage of TotalSize that `done` stands for, as the Meter takes it.
uint16_t MeterPercent(uint32_t done, uint32_t total);
// Brings the Meter to BytesDone (when it is visible) and repaints.
void RefreshMeter();
void FormatUnzippingText(char *buffer, uint32_t size);
void ShowUnzippingStatus();

#endif
