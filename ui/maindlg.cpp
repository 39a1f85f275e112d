// The main dialog: what will be unzipped, where to, the overwrite policy,
// and the Unzip command that runs one extraction inside the dialog.
//
// A run happens inside the Unzip command and holds the dialog's thread; the
// run's own message handling (the abort poll) dispatches timer and paint
// messages meanwhile, so the reveal timer below and the Meter's painting
// re-enter this procedure during a run, while clicks and keys aimed at the
// dialog become the abort question instead.
#include "ui/maindlg.h"

#include "codec/zipcrypt.h"
#include "common/abort.h"
#include "common/params.h"
#include "common/paths.h"
#include "common/report.h"
#include "common/state.h"
#include "extract/output.h"
#include "extract/walker.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/messages.h"
#include "ui/browse.h"
#include "ui/dialogs.h"
#include "ui/launch.h"
#include "ui/meter.h"
#include "ui/password.h"
#include "ui/status.h"
#include "ui/unzipfolder.h"

UINT_PTR MeterTimer;

namespace {

const UINT_PTR METER_TIMER_ID = 69;
const uint32_t kIntroNameLimit = 24;
const uint32_t kInlineCommandLimit = 10;
int LastRunResult;  // the exit code the dialog leaves

HWND Item(int id) { return Plat.GetDlgItem(MainWindow, id); }

void Box(const char *text, UINT style) { ShowBox(text, MainCaption, style); }

void ShowIntroAndTitle(HWND window) {
  const char *base = BaseName(ArchivePath);
  char text[400];
  const char *name = TextLength(base) > kIntroNameLimit ? GetMessageText(MSG_THIS_FILE) : base;
  FormatText(text, sizeof text, GetMessageText(MSG_INTRO), name);
  Plat.SetDlgItemText(window, IDC_INTRO, text);
  if (SfxParamBlock.SfxFlags & SFX_SETUP_TITLE) {
    Plat.SetWindowText(window, CaptionText[0] ? CaptionText : GetMessageText(MSG_SETUP));
  } else {
    FormatText(text, sizeof text, "%s - %s", MainCaption, base);
    Plat.SetWindowText(window, text);
  }
}

// "." stands for the folder that holds the self-extractor (start-up made it
// current); an empty folder takes the default, unless it is empty because
// the folder on the command line did not fit.
void ResolveUnzipFolder() {
  if (UnzipFolder[0] == '.' && UnzipFolder[1] == 0)
    GetCurrentFolder(UnzipFolder, PATH_SIZE);
  else if (!UnzipFolder[0] && !AutoFolderTooLong)
    DefaultUnzipFolder(UnzipFolder);
}

void ShowPostUnzipCommand(HWND window) {
  if (!PostUnzipCommand || !PostUnzipCommand[0]) {
    Plat.ShowWindow(Plat.GetDlgItem(window, IDC_RUNCMD), SW_HIDE);
    return;
  }
  Plat.CheckDlgButton(window, IDC_RUNCMD, BST_CHECKED);
  char label[80];
  TextCopy(label, sizeof label, GetMessageText(MSG_RUN_WHEN_DONE));
  if (TextLength(PostUnzipCommand) > kInlineCommandLimit)
    Plat.SetDlgItemText(window, IDC_RUNCMD_TEXT, PostUnzipCommand);
  else
    TextAppend(label, sizeof label, PostUnzipCommand);
  Plat.SetDlgItemText(window, IDC_RUNCMD, label);
}

INT_PTR Initialise(HWND window) {
  if (DbcsCodePage && DbcsFont) Plat.SendMessage(window, WM_SETFONT, (WPARAM)DbcsFont, TRUE);
  CentreOnScreen(window);
  bool shell = ShellBrowseForFolder && ShellGetMalloc && ShellGetPathFromIDList && ShellAvailable;
  if (!shell) Plat.DestroyWindow(Plat.GetDlgItem(window, IDC_BROWSE));
  Plat.CheckDlgButton(window, IDC_OVERWRITE, OverwriteAll ? BST_CHECKED : BST_UNCHECKED);
  Plat.ShowWindow(Plat.GetDlgItem(window, IDC_METER), SW_HIDE);
  RunInProgress = false;
  ShowIntroAndTitle(window);
  Plat.SendMessage(Plat.GetDlgItem(window, IDC_FOLDER), EM_LIMITTEXT, PATH_CHARS, 0);
  ResolveUnzipFolder();
  Plat.SetDlgItemText(window, IDC_FOLDER, UnzipFolder);
  MainWindow = window;
  ShowPostUnzipCommand(window);
  Plat.SetDlgItemText(window, IDC_STATUS, "");
  if (AutoMode) Plat.PostMessage(window, WM_COMMAND, IDOK, 0);
  Plat.SetForegroundWindow(window);
  Plat.SetActiveWindow(window);
  return TRUE;
}

// Before a run: the Meter at 0 of 100, and either the reveal timer or, for a
// large or spanned archive (or when no timer can be had), the Meter at once.
void PrepareMeter(HWND window) {
  MeterVisible = false;
  HWND meter = Item(IDC_METER);
  DialogMeter = meter;
  DialogStatus = Item(IDC_STATUS);
  if (!meter) return;
  Plat.SendMessage(meter, MTR_SETPOS, 0, 0);
  Plat.SendMessage(meter, MTR_SETRANGE, 100, 0);
  MeterTimer = 0;
  bool small = (int32_t)SfxParamBlock.EndRecordOffset < 0x80000;
  if (small && !(SfxParamBlock.SfxFlags & SFX_SPANNED))
    MeterTimer = Plat.SetTimer(window, METER_TIMER_ID, 500);
  if (MeterTimer == 0) {
    Plat.ShowWindow(DialogStatus, SW_HIDE);
    Plat.ShowWindow(meter, SW_SHOW);
    MeterVisible = true;
  }
}

void Repaint(HWND window) {
  Plat.InvalidateRect(window, false);
  Plat.UpdateWindow(window);
}

// After a run: the Meter full, then hidden again.
void FinishMeter(HWND window) {
  if (MeterTimer) Plat.KillTimer(window, METER_TIMER_ID);
  MeterTimer = 0;
  HWND meter = Item(IDC_METER);
  Plat.SendMessage(meter, MTR_SETPOS, 100, 0);
  Repaint(window);
  if (meter && MeterVisible) Plat.ShowWindow(meter, SW_HIDE);
  Repaint(window);
  Plat.SetDlgItemText(window, IDC_STATUS, "");
}

// The after-unzip command runs in the unzip folder; false when that
// cannot be entered.  A command that cannot be started leaves its own exit
// code; the box has said what went wrong.
bool StartPostUnzipCommand() {
  if (!UnzipFolder[0] || !ChangeFolder(UnzipFolder)) {
    Box(GetMessageText(MSG_FOLDER_CHANGE_ERROR), MB_OK);
    LastRunResult = EXIT_NOT_STARTED;
    return false;
  }
  if (PostUnzipCommand[0] && !RunCommand(PostUnzipCommand, PostUnzipParams, nullptr))
    LastRunResult = EXIT_NOT_STARTED;
  return true;
}

// The dialog ends after the command whatever it reported, but stays when
// the folder cannot be entered.
void AfterCompletedRun(HWND window) {
  if (Plat.IsDlgButtonChecked(window, IDC_RUNCMD) && StartPostUnzipCommand())
    Plat.EndDialog(window, 1);
  if (AutoMode) Plat.PostMessage(window, WM_COMMAND, IDCANCEL, 0);
}

bool FolderAccepted() {
  if (!UnzipFolder[0]) {
    Box(GetMessageText(MSG_NO_FOLDER), MB_OK | MB_ICONERROR);
    return false;
  }
  if (HasUnsupportedChars(UnzipFolder)) {
    Box(UnsupportedFolderText, MB_OK | MB_ICONERROR);
    return false;
  }
  return true;
}

INT_PTR Unzip(HWND window) {
  // From the first Unzip on, Close is the default button.
  HWND unzip = Item(IDOK);
  Plat.SendMessage(window, DM_SETDEFID, IDCANCEL, 0);
  Plat.SendMessage(unzip, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  Plat.SendMessage(Item(IDCANCEL), BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  Plat.EnableWindow(unzip, false);
  OverwriteAll = Plat.IsDlgButtonChecked(window, IDC_OVERWRITE) == BST_CHECKED;
  Plat.GetDlgItemText(window, IDC_FOLDER, UnzipFolder, PATH_SIZE);
  if (FolderAccepted()) {
    Plat.SetDlgItemText(window, IDC_STATUS, "");
    if (!RunPasswordDialog(window)) {
      Plat.EnableWindow(unzip, true);
      return TRUE;
    }
    PrepareMeter(window);
    BytesDone = ProgressMark = FilesUnzipped = 0;
    int result = UnzipRun();
    FinishMeter(window);
    if (result != RUN_COMPLETED) {
      Plat.SetDlgItemText(window, IDC_STATUS, GetMessageText(MSG_ABORTED));
      Plat.EndDialog(window, 1);
      LastRunResult = result;
    } else {
      char text[80];
      FormatText(text, sizeof text, GetMessageText(MSG_UNZIPPED_COUNT), FilesUnzipped);
      Plat.SetDlgItemText(window, IDC_STATUS, text);
      if (!AutoMode) Box(text, MB_OK);
      LastRunResult = RUN_COMPLETED;
      AfterCompletedRun(window);
    }
  }
  Plat.EnableWindow(unzip, true);
  return FALSE;
}

// The Meter is revealed only when a run is still going after 500 ms and less
// than a third is done; a tick while a box is up is ignored and comes again.
void RevealMeter(HWND window, WPARAM id) {
  if (id != METER_TIMER_ID || Plat.GetLastActivePopup(window) != window) return;
  if (MeterTimer) Plat.KillTimer(window, METER_TIMER_ID);
  MeterTimer = 0;
  HWND meter = Item(IDC_METER);
  if (!meter || !RunInProgress || BytesDone >= SfxParamBlock.TotalSize / 3) return;
  Plat.ShowWindow(Item(IDC_STATUS), SW_HIDE);
  MeterVisible = true;
  Plat.ShowWindow(meter, SW_SHOW);
  Plat.InvalidateRect(meter, false);
}

void ShowAbout() {
  char text[400];
  FormatText(text, sizeof text, GetMessageText(MSG_ABOUT));
  Box(text, MB_OK);
}

}  // namespace

// Message 38 is some 260 characters, so the message buffer would cut it for
// a long image name: the text is made in a buffer of its own that holds it
// with a name of any length the image's path can have.
void ShowHelp() {
  static char text[300 + PATH_SIZE];
  FormatText(text, sizeof text, GetMessageText(MSG_HELP), BaseName(ArchivePath));
  Box(text, MB_OK);
}

INT_PTR CALLBACK MainDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_SETFONT:
      if (DbcsCodePage && DbcsFont) {
        ForwardDbcsFont(window, IDC_INTRO);
        ForwardDbcsFont(window, IDC_STATUS);
      }
      return FALSE;
    case WM_INITDIALOG:
      return Initialise(window);
    case WM_TIMER:
      RevealMeter(window, wParam);
      return FALSE;
    case WM_COMMAND:
      // The whole word is compared: a notification other than a click does
      // nothing.
      switch (wParam) {
        case IDOK:
          return Unzip(window);
        case IDCANCEL:
          Plat.EndDialog(window, 1);
          return TRUE;
        case IDC_HELP:
          ShowHelp();
          return FALSE;
        case IDC_ABOUT:
          ShowAbout();
          return FALSE;
        case IDC_RUN_ARCHIVER:
          if (LaunchArchiver()) Plat.EndDialog(window, 1);
          return FALSE;
        case IDC_BROWSE:
          BrowseForUnzipFolder(window);
          return FALSE;
      }
      return FALSE;
  }
  return FALSE;
}

// Silent mode: the Unzip command's steps without the dialog.  No password
// can be asked for, so an encrypted archive without one fails before
// anything is unzipped.
int RunWithoutDialog() {
  ResolveUnzipFolder();
  if (!FolderAccepted()) return ABORT_ERROR;
  if (EntryEncrypted && !Password) ReportFatal(GetMessageText(MSG_NO_PASSWORD));
  BytesDone = ProgressMark = FilesUnzipped = 0;
  LastRunResult = UnzipRun();
  if (LastRunResult == RUN_COMPLETED && PostUnzipCommand[0]) StartPostUnzipCommand();
  return LastRunResult;
}

int RunMainDialog() {
  // The dialog manager gets its own copy of the template, 1,024 bytes from
  // the table: the template and the zeros after it.
  // Unattended, the program must not report success unless a run completed:
  // ended without one (no folder, a refused folder, the password not given),
  // it leaves the error code.
  LastRunResult = AutoMode ? ABORT_ERROR : RUN_COMPLETED;
  uint8_t *block = (uint8_t *)Plat.Alloc(1024);
  if (!block) return LastRunResult;
  ByteCopy(block, GetMessageText(MSG_MAIN_TEMPLATE), 1024);
  Plat.RunDialog(Plat.Instance(), block, nullptr, MainDlgProc, 0);
  Plat.Free(block);
  return LastRunResult;
}
