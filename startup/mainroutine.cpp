// The program from its start to its exit.
//
// Exit codes: 0 after a completed run, when the user simply closes, after
// "-info" or a start-up question answered No; the last run's abort code (1
// cancelled, 2 error) when a run was aborted; 2 when start-up refuses the
// image, and 2 in unattended mode when the program ends without a completed
// run; 3 when the after-unzip command could not be started; the command's
// own code when the image waits for it.  A script that runs a
// self-extractor unattended can so tell a failed extraction from a good
// one.
#include "codec/zipcrypt.h"
#include "common/abort.h"
#include "common/report.h"
#include "common/state.h"
#include "common/paths.h"
#include "platform/text.h"
#include "resources/messages.h"
#include "startup/cmdline.h"
#include "startup/image.h"
#include "startup/startup.h"
#include "startup/unattended.h"
#include "ui/launch.h"
#include "ui/maindlg.h"
#include "ui/meter.h"
#include "ui/status.h"

HMODULE Shell32;

namespace {

// The code pages whose characters may take two bytes.
bool IsDbcsCodePage(UINT page) {
  return page == 874 || page == 932 || page == 936 || page == 949 || page == 950;
}

void PrepareDbcsFont() {
  DbcsCodePage = IsDbcsCodePage(Plat.CodePage());
  DbcsFont = nullptr;
  if (!DbcsCodePage) return;
  static const FontDescription helv = {14, 0, 0, 0, 0, 0, 0, 0, 128 /* SHIFTJIS_CHARSET */,
                                       0, 0x12, 2 /* PROOF_QUALITY */, 2 /* VARIABLE_PITCH */,
                                       "Helv"};
  DbcsFont = Plat.CreateFont(&helv);
}

}  // namespace

// The folder that holds path becomes the current folder; a drive's root
// as "C:\", since "C:" is the drive's own current folder, which may be the
// very folder being left.
void EnterFolderOf(const char *path) {
  static char folder[PATH_SIZE];
  SplitCommand(path, folder, sizeof folder);
  if (folder[0]) Plat.SetCurrentFolder(folder);
}

// The folder of the running image becomes the current folder, so that "."
// stands for it.
void EnterImageFolder() {
  char path[512];
  uint32_t n = Plat.ModulePath(path, sizeof path);
  if (n > 0 && n < sizeof path) EnterFolderOf(path);
}

namespace {

void BindShell() {
  Shell32 = Plat.LoadSystemLibrary("Shell32.dll");
  if (!Shell32) return;
  ShellBrowseForFolder = Plat.GetProc(Shell32, "SHBrowseForFolder");
  ShellGetMalloc = Plat.GetProc(Shell32, "SHGetMalloc");
  ShellGetPathFromIDList = Plat.GetProc(Shell32, "SHGetPathFromIDList");
}

const char *ImageCaption() {
  bool custom = (SfxParamBlock.SfxFlags & SFX_CUSTOM_CAPTION) && CaptionText[0];
  return custom ? CaptionText : MainCaption;
}

// -? and -help: the usage, under the image's own caption.
void ShowUsage() {
  static char text[1024 + PATH_SIZE];
  FormatText(text, sizeof text, GetMessageText(MSG_USAGE), BaseName(ArchivePath));
  ShowBox(text, ImageCaption(), MB_OK);
}

// The words after "--" go after the image's own parameters, as they were
// given; a block of their size replaces the parameters' own.
void AddCommandWords() {
  uint32_t n = TextLength(CommandWords);
  while (n && CommandWords[n - 1] == ' ') n--;
  uint32_t had = TextLength(PostUnzipParams);
  char *params = n ? (char *)Plat.Alloc(had + n + 2) : nullptr;
  if (!params) return;
  ByteCopy(params, PostUnzipParams, had);
  if (had) params[had++] = ' ';
  ByteCopy(params + had, CommandWords, n);  // zero-filled: the NUL is there
  Plat.Free(PostUnzipParams);
  PostUnzipParams = params;
}

// The text among the words that is none of their values: the folder of
// -SILENT or -EXTRACT, or a tail of its own (AUTO, NOAUTO).
void TakeWordsText(const StartWords &words) {
  if (words.folderNamed) {
    TextCopy(UnzipFolder, PATH_SIZE, words.folder);
    AutoFolderTooLong = words.folderTooLong;
    AutoMode = true;
    return;
  }
  // ParseCommandLine folds the word it reads, so it works on a copy.
  char *text = words.textLength ? (char *)Plat.Alloc(words.textLength + 1) : nullptr;
  if (!text) return;
  ByteCopy(text, words.text, words.textLength);
  ParseCommandLine(text);
  Plat.Free(text);
}

// The start-up message: OK alone, or a question with Yes/No or OK/Cancel;
// false when the user declined.  Silent, the question counts as accepted.
bool ShowStartupMessage() {
  if (!StartupMessage) return true;
  uint32_t flags = SfxParamBlock.SfxFlags;
  UINT buttons = MB_OK;
  if (flags & SFX_STARTUP_QUESTION) buttons = (flags & SFX_OK_CANCEL) ? MB_OKCANCEL : MB_YESNO;
  int answer = ShowBox(StartupMessage, ImageCaption(), MB_TASKMODAL | buttons);
  if (!Silent && (answer == IDNO || answer == IDCANCEL)) return false;
  Plat.Free(StartupMessage);
  StartupMessage = nullptr;
  return true;
}

int Refuse(int message) {
  ShowBox(GetMessageText(message), MainCaption, MB_OK | MB_ICONERROR);
  return ABORT_ERROR;
}

}  // namespace

int StartUp(const char *tail) {
  // The log's path is taken from where the program was started, before
  // its own folder becomes the current one.
  static StartWords words;
  InstallDialogHooks();
  ReadUnattendedWords(tail, &words);
  Silent = SilentNamed || (SfxParamBlock.SfxFlags & SFX_SILENT);
  OpenReport(words.log);
  PrepareDbcsFont();
  LoadCursors();
  EnterImageFolder();
  Plat.SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  uint32_t version = Plat.Version();
  BindShell();
  AllocStartupBlocks();
  uint32_t n = Plat.ModulePath(ArchivePath, PATH_SIZE);
  if (n == 0 || n >= PATH_SIZE) ArchivePath[0] = 0;  // a cut path would name another file
  LongNameOfPath(ArchivePath);

  if (!RunGuarded(PrepareImage)) return AbortCode;
  if (!CheckEntryPoint()) return Refuse(MSG_DAMAGED);
  if (TailAsksForInfo(tail)) {
    ShowBox(InfoText, MainCaption, MB_OK);
    return RUN_COMPLETED;
  }
  // Help never unzips nor starts anything, whatever the image asks for.
  if (HelpAsked) {
    ShowUsage();
    return RUN_COMPLETED;
  }
  // Bit 31 marks the 95 family and Win32s; the low byte is the major version.
  bool major4 = (version & 0xFF) >= 4;
  ShellAvailable = major4;
  if ((version & 0x80000000u) && !major4) {
    ShowBox(GetMessageText(MSG_NEEDS_WIN95), MainCaption, MB_OK);
    return ABORT_ERROR;
  }
  if (SfxParamBlock.CompleteMarker == 0) return Refuse(MSG_INCOMPLETE);
  OverwriteAll = (SfxParamBlock.SfxFlags & SFX_OVERWRITE) != 0;
  EntryEncrypted = (SfxParamBlock.SfxFlags & SFX_ENCRYPTED) != 0;
  RegisterMeterClass(Plat.Instance());  // its result is not looked at
  if (!ShowStartupMessage()) return RUN_COMPLETED;
  uint32_t flags = SfxParamBlock.SfxFlags;
  AutoMode = (flags & SFX_AUTO) != 0;
  TakeWordsText(words);
  if (ExtractOnly) PostUnzipCommand[0] = 0;
  else if (CommandWords && PostUnzipParams) AddCommandWords();
  // Nobody is asked for a folder in silent or installer mode; the
  // installer's folder is always the one made for it, never one a command
  // line names, since it is removed at the end.  Unzipped only, an
  // installer's files stay where they were asked for.
  bool installer = (flags & SFX_TEMP_FOLDER) && !ExtractOnly;
  if (Silent || installer) AutoMode = true;
  if (installer) MakeTempFolder();
  return START_CONTINUE;
}

void Shutdown() {
  ForgetPassword();
  FreePipelineBuffers();
  FreeStartupBlocks();
  FreeMessageTable();
  if (Shell32) Plat.FreeLibrary(Shell32);
  Shell32 = nullptr;
  ShellBrowseForFolder = ShellGetMalloc = ShellGetPathFromIDList = nullptr;
}

// The start-up point stays in force for the dialog's whole life, so a fatal
// report outside a run (while no run point is armed) ends the program with
// its code instead of finding no point at all.
int MainRoutine(const char *tail) {
  int code = ARM_RECOVERY(StartupPoint);
  if (code == 0) {
    code = StartUp(tail);
    if (code == START_CONTINUE) code = Silent ? RunWithoutDialog() : RunMainDialog();
  }
  StartupPoint.armed = false;
  MainWindow = nullptr;  // the dialog is gone, however it ended
  code = FinishRun(code);
  Shutdown();
  return code;
}
