// The password dialog.
//
// The template is inflated anew for every showing and both of its copies are
// released before RunPasswordDialog returns.  Every copy of the typed text
// that this module makes (the read buffer, a replaced Password) is
// overwritten before it is released.
#include "ui/password.h"

#include "codec/inflate.h"
#include "codec/zipcrypt.h"
#include "common/abort.h"
#include "common/state.h"
#include "extract/walker.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/messages.h"
#include "ui/dialogs.h"

bool PasswordGiven;

// The cipher takes a password as the ANSI page spells it, as writers on
// Windows always have; a UTF-8 one (from the wide dialog or command line)
// is spelled so first, as the ANSI calls gave it.  The page's spelling is
// never longer than the UTF-8 one.
bool KeepPassword(const char *text, uint32_t n) {
  if (n == 0) return false;
  ForgetPassword();
  char *kept = (char *)Plat.Alloc(n + 1);
  if (!kept) return false;
  if (!Plat.TextIsUtf8()) {
    ByteCopy(kept, text, n);  // zero-filled: the NUL is there
  } else if (!Plat.UnicodeToAnsi(text, n, kept, n + 1, false)) {
    Plat.Free(kept);
    return false;
  }
  Password = kept;
  return true;
}

namespace {

// OK: an empty edit keeps the dialog open; otherwise the text replaces the
// old password.  When its block cannot be had, no password is held and the
// dialog stays, so OK can be tried again.
void Accept(HWND window) {
  char text[PASSWORD_READ_SIZE];
  uint32_t n = Plat.GetDlgItemText(window, IDC_PASSWORD, text, sizeof text);
  if (KeepPassword(text, n)) Plat.EndDialog(window, 1);
  WipeBytes(text, sizeof text);
}

}  // namespace

INT_PTR CALLBACK PasswordDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_SETFONT:
      // The prompt keeps the template's font; the edit shows what is typed.
      if (DbcsCodePage && DbcsFont) ForwardDbcsFont(window, IDC_PASSWORD);
      return FALSE;
    case WM_INITDIALOG:
      if (DbcsCodePage && DbcsFont) Plat.SendMessage(window, WM_SETFONT, (WPARAM)DbcsFont, TRUE);
      CentreOnScreen(window);
      return TRUE;  // the focus goes to the first tab stop, the edit
    case WM_COMMAND:
      if (wParam == IDOK) Accept(window);
      else if (wParam == IDCANCEL) Plat.EndDialog(window, 0);
      return FALSE;
  }
  return FALSE;
}

bool RunPasswordDialog(HWND owner) {
  if (!EntryEncrypted || PasswordGiven) return true;
  uint8_t *buffer = (uint8_t *)Plat.Alloc(PASSWORD_TEMPLATE_BUFFER);
  if (!buffer) ReportFatal(NoResourceMemoryText);
  InflateToMemory(PasswordTemplateStream(), PasswordTemplateStreamLength(), buffer,
                  PASSWORD_TEMPLATE_BUFFER);
  // The dialog manager reads the template while the dialog runs, so it gets
  // a block of its own that stays put until the dialog has ended.
  INT_PTR result = 0;
  uint8_t *block = (uint8_t *)Plat.Alloc(PASSWORD_TEMPLATE_BUFFER);
  if (block) {
    ByteCopy(block, buffer, PASSWORD_TEMPLATE_BUFFER);
    result = Plat.RunDialog(Plat.Instance(), block, owner, PasswordDlgProc, 0);
    WipeBytes(block, PASSWORD_TEMPLATE_BUFFER);
    Plat.Free(block);
  }
  WipeBytes(buffer, PASSWORD_TEMPLATE_BUFFER);
  Plat.Free(buffer);
  // -1, a dialog that could not be made, lets the run go on with the
  // password held before.
  return result != 0;
}
