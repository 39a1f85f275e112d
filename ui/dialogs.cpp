// What the two dialogs share: see dialogs.h.
#include "ui/dialogs.h"

#include "common/state.h"
#include "platform/platform.h"

void ForwardDbcsFont(HWND window, int id) {
  HWND control = Plat.GetDlgItem(window, id);
  // A missing control is skipped; TRUE has the control redraw at once in the new font.
  if (control) Plat.SendMessage(control, WM_SETFONT, (WPARAM)DbcsFont, TRUE);
}

void CentreOnScreen(HWND window) {
  RECT r;
  Plat.GetWindowRect(window, &r);
  // Half the leftover width: a 200-wide window on a 640-wide screen gets x = 220, and a window
  // wider than the screen gets a negative x.
  int x = (Plat.GetSystemMetrics(SM_CXSCREEN) - (int)(r.right - r.left)) / 2;
  int y = (Plat.GetSystemMetrics(SM_CYSCREEN) - (int)(r.bottom - r.top)) / 2;
  Plat.MoveWindow(window, x, y);
}
