// The parts of the main dialog that an extraction run touches: the status
// line, the Meter's position and the user's chance to abort.  The engine
// reaches them only through the hooks InstallDialogHooks gives it (the owner
// of every box, MainWindow, is shared state: common/state.h).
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

// The main dialog's Meter, found before each run: asking the dialog for it
// lists the dialog's windows (under Wine a request to its server), which
// once per 64 KiB of output is a cost of its own.
extern HWND DialogMeter;
// The status line, found with the Meter: a small archive names its entries
// there until the Meter shows, at most once per 16 ms.
extern HWND DialogStatus;

// The percentage of TotalSize that `done` stands for, as the Meter takes it.
uint16_t MeterPercent(uint32_t done, uint32_t total);
// Brings the Meter to BytesDone (when it is visible) and repaints: at once
// when `now`, else at most once per 16 ms.
void RefreshMeter(bool now);
// An entry's data begins: the status line names it (now, or when its time
// has come).
void ShowUnzippingStatus();
// Between two output blocks: true when the user has asked to abort.
bool PollAbort();
// After each output block: a name the status line still owes is shown when
// its time has come, then PollAbort.
bool AfterOutputBlock();
// Gives the engine RefreshMeter, ShowUnzippingStatus and AfterOutputBlock
// as its DialogHooks (extract/hooks.h); start-up does so before anything
// can run.
void InstallDialogHooks();

#endif
