// sfxrun: the self-extractor's engine on the host, for tests, fuzzing and
// benchmarks.
//
//   sfxrun [options] IMAGE [-- WORD...]
//     --folder DIR      the unzip folder (a Windows path, or a host path)
//     --overwrite       replace existing files without asking
//     --browse DIR      press Browse and pick DIR in the folder picker
//     --browse-cancel   press Browse and cancel the picker
//     --run-archiver    press "Run Ostrel"
//     --unzip           press Unzip (repeatable)
//     --answer WORD     answer the next message box: ok, cancel, yes, no,
//                       abort, retry or ignore (repeatable, used in order)
//     --password TEXT   answer the next password dialog: type TEXT, press OK
//     --password-cancel answer the next password dialog with Cancel
//                       (both repeatable, used in order; a password dialog
//                       with no answer left is closed, as by Cancel)
//     --tick MS         the timers' clock moves MS milliseconds at every look
//                       at the message queue during a run
//   The machine sfxrun stands in for:
//     --drive X=DIR     map drive X: to the host folder DIR
//     --disks X=DIR1,DIR2,...
//                       a removable drive X: holding DIR1; at each disk
//                       prompt the person puts the next folder in (printed
//                       as "DISK <n>", n its place in the list); when none
//                       is left they answer Abort or Cancel
//     --windows PATH    the Windows folder (default C:\WINDOWS)
//     --codepage N      the active ANSI code page (default 1252)
//     --utf8            texts are UTF-8, as the NT family's wide calls give
//                       them (default: bytes of the code page, as on the 95
//                       family)
//     --version HEX     the version word Windows reports (default 1DB10106)
//     --shift           the Shift key is held down
//     --registry VALUE  the full archiver's registered open command
//     --exit-code N     a program the image starts ends with exit code N
//                       (default 0); a wait for it is printed "WAIT <N>"
//     --console         sfxrun is the console the image was started from:
//                       the lines of its report (the -log lines) are
//                       printed as they are written
//   The words after "--", joined by single blanks, are the command line's
//   tail after the program name.
//
// sfxrun plays the Windows loader: it finds the parameter block in IMAGE by
// its signature and gives the engine the values stored there, as the loader
// would by mapping the stub's data.  Then the whole program runs, dialog
// included, on the host's window layer, with a scripted user: --folder types
// into the folder field, --overwrite checks its box, each --unzip presses
// Unzip, and then the user presses Close.  Each message box is printed to
// stdout as one line, "BOX <style in hex> <caption> | <text>", and answered
// from the --answer list, else with its default button; the dialog's title
// is printed as "TITLE <text>", each non-empty status line as
// "STATUS <text>", and each showing of the password dialog as
// "PASSWORD <its title>".  Nothing is ever started: each request to start a
// program is printed as "EXEC <command line>", "SHELL <verb> <file>
// <params>" or "FINDEXEC <file> <folder>" ("-" for an absent verb,
// parameters or folder).  The exit status is the system's exit code (0, 1,
// 2), or one of sfxrun's own, apart from those: 64 for a wrong command line,
// 66 for an image that cannot be opened or has no parameter block (the README lists
// them).
// Images run to 4 GiB: the image file opens with 64-bit offsets also in a
// 32-bit build.
#define _FILE_OFFSET_BITS 64
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/abort.h"
#include "common/params.h"
#include "common/report.h"
#include "extract/output.h"
#include "extract/pipeline.h"
#include "extract/walker.h"
#include "platform/host/host.h"
#include "platform/text.h"
#include "resources/messages.h"
#include "startup/image.h"
#include "startup/startup.h"
#include "tools/answer_words.h"
#include "ui/password.h"
#include "ui/status.h"

namespace {

// sfxrun's own failures, apart from the self-extractor's codes 0 to 2.
const int kUsage = 64, kNoImage = 66;

struct Options {
  std::string image;
  std::string tail;
  std::string folder;
  bool folderGiven = false;
  bool overwrite = false;
  bool runArchiver = false;
  std::vector<std::string> browses;  // a folder to pick, or empty to cancel
  int unzips = 0;
};

// The disks a person has at hand for a removable drive, in the order they
// put them in.
struct Disks {
  char drive = 0;
  std::vector<std::string> folders;
  size_t inDrive = 0;
} DiskPile;

// A person asked for a disk puts in the next one; with none left, they give
// up (unless told otherwise), rather than being asked for ever.
int ChangeDiskAtPrompt(const char *text) {
  int prompt = DiskPromptOf(text);
  if (!prompt) return 0;
  bool missing = prompt == MSG_WRONG_DISK;
  if (DiskPile.inDrive + 1 >= DiskPile.folders.size()) return missing ? IDABORT : IDCANCEL;
  DiskPile.inDrive++;
  HostMapDrive(DiskPile.drive, DiskPile.folders[DiskPile.inDrive].c_str(), DRIVE_REMOVABLE);
  printf("DISK %zu\n", DiskPile.inDrive + 1);
  return 0;
}

bool ParseDisks(const std::string &map) {
  if (map.size() < 3 || map[1] != '=') return false;
  DiskPile.drive = map[0];
  size_t from = 2;
  for (;;) {
    size_t comma = map.find(',', from);
    std::string folder = map.substr(from, comma == std::string::npos ? comma : comma - from);
    // Held as full paths: the pile is not tied to sfxrun's own folder.
    char *full = folder.empty() ? nullptr : realpath(folder.c_str(), nullptr);
    if (!full) return false;
    DiskPile.folders.push_back(full);
    free(full);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  HostMapDrive(DiskPile.drive, DiskPile.folders[0].c_str(), DRIVE_REMOVABLE);
  HostSetBoxHook(ChangeDiskAtPrompt);
  return true;
}

// The password dialog is the one dialog shown over the main dialog; each
// showing is printed with the title its template gives it.
DLGPROC ShownProc;
INT_PTR CALLBACK EchoShown(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    printf("PASSWORD %s\n", HostWindowText(window).c_str());
    fflush(stdout);
  }
  return ShownProc(window, message, wParam, lParam);
}
INT_PTR RunDialogEchoed(HINSTANCE instance, const void *dialogTemplate, HWND owner, DLGPROC proc,
                        LPARAM param) {
  if (!owner) return HostTable().RunDialog(instance, dialogTemplate, owner, proc, param);
  ShownProc = proc;
  return HostTable().RunDialog(instance, dialogTemplate, owner, EchoShown, param);
}

int Usage() {
  fprintf(stderr,
          "usage: sfxrun [--folder DIR] [--browse DIR | --browse-cancel]... [--overwrite]\n"
          "              [--run-archiver] [--unzip] [--answer WORD]...\n"
          "              [--password TEXT | --password-cancel]...\n"
          "              [--drive X=DIR]... [--disks X=DIR1,DIR2...] [--windows PATH]\n"
          "              [--codepage N] [--utf8] [--version HEX] [--shift] [--registry VALUE]\n"
          "              [--exit-code N] [--console]\n"
          "              IMAGE [-- WORD...]\n");
  return kUsage;
}

// Loads the parameter block as the loader would: the 60 bytes that follow
// the first occurrence of the signature in the image file.  The block sits
// in the stub's data, so the scan stops there and never reads the archive.
bool LoadParamBlock(FILE *f) {
  static const uint8_t signature[8] = {0x4B, 0x52, 0x56, 0x01, 0x73, 0x66, 0x78, 0x02};
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t n, scanned = 0;
  bool found = false;
  while (!found && (n = fread(chunk, 1, sizeof chunk, f)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + n);
    for (; scanned + sizeof(SfxParams) <= bytes.size(); scanned++) {
      if (memcmp(&bytes[scanned], signature, 8) == 0) {
        memcpy(&SfxParamBlock, &bytes[scanned], sizeof(SfxParams));
        found = true;
        break;
      }
    }
  }
  if (!found && scanned + 8 <= bytes.size()) {
    // A block cut short by the end of the file: take what is there.
    for (; scanned + 8 <= bytes.size(); scanned++)
      if (memcmp(&bytes[scanned], signature, 8) == 0) {
        memcpy(&SfxParamBlock, &bytes[scanned], bytes.size() - scanned);
        found = true;
        break;
      }
  }
  return found;
}

int ParseOptions(int argc, char **argv, Options *o) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == "--folder" && hasValue) {
      o->folder = argv[++i];
      o->folderGiven = true;
    } else if (a == "--overwrite") {
      o->overwrite = true;
    } else if (a == "--browse" && hasValue) {
      std::string folder = argv[++i];
      if (folder.empty()) return Usage();
      o->browses.push_back(folder);
    } else if (a == "--browse-cancel") {
      o->browses.push_back("");
    } else if (a == "--run-archiver") {
      o->runArchiver = true;
    } else if (a == "--shift") {
      HostSetShiftKey(true);
    } else if (a == "--exit-code" && hasValue) {
      HostSetProcessExitCode(atoi(argv[++i]));
    } else if (a == "--console") {
      HostSetConsole(stdout);
    } else if (a == "--registry" && hasValue) {
      HostSetClassesRootValue("ostrel\\shell\\open\\command", argv[++i]);
    } else if (a == "--unzip") {
      o->unzips++;
    } else if (a == "--password" && hasValue) {
      HostScriptNested(HostAction{HostAction::TYPE, IDC_PASSWORD, argv[++i], 0, nullptr});
      HostScriptNested(HostAction{HostAction::CLICK, IDOK, "", 0, nullptr});
    } else if (a == "--password-cancel") {
      HostScriptNested(HostAction{HostAction::CLICK, IDCANCEL, "", 0, nullptr});
    } else if (a == "--tick" && hasValue) {
      HostSetClockStepPerPoll((uint32_t)strtoul(argv[++i], nullptr, 10));
    } else if (a == "--answer" && hasValue) {
      int answer = AnswerOfWord(argv[++i]);
      if (!answer) return Usage();
      HostQueueAnswer(answer);
    } else if (a == "--") {
      for (i++; i < argc; i++) {
        if (!o->tail.empty()) o->tail += " ";
        o->tail += argv[i];
      }
    } else if (a == "--windows" && hasValue) {
      HostSetWindowsFolder(argv[++i]);
    } else if (a == "--codepage" && hasValue) {
      HostSetCodePage((UINT)strtoul(argv[++i], nullptr, 10));
    } else if (a == "--utf8") {
      HostSetTextIsUtf8(true);
    } else if (a == "--version" && hasValue) {
      HostSetVersion((uint32_t)strtoul(argv[++i], nullptr, 16));
    } else if (a == "--drive" && hasValue) {
      std::string map = argv[++i];
      if (map.size() < 3 || map[1] != '=') return Usage();
      HostMapDrive(map[0], map.substr(2).c_str());
    } else if (a == "--disks" && hasValue) {
      if (!ParseDisks(argv[++i])) return Usage();
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage();
    } else if (o->image.empty()) {
      o->image = a;
    } else {
      return Usage();
    }
  }
  return o->image.empty() ? Usage() : 0;
}

// A folder as the user types it: a Windows path, or a host path made one.
std::string WindowsFolder(const std::string &folder) {
  std::string windows = folder;
  if (!folder.empty() && folder[0] == '/') HostWindowsPathOf(folder.c_str(), &windows);
  return windows;
}

}  // namespace

int main(int argc, char **argv) {
  Options o;
  if (int bad = ParseOptions(argc, argv, &o)) return bad;
  // Only a regular file is an image, as for the engine's own reads.
  int fd = HostOpenRegularFile(o.image.c_str());
  FILE *imageFile = fd < 0 ? nullptr : fdopen(fd, "rb");
  if (!imageFile) {
    if (fd >= 0) close(fd);
    fprintf(stderr, "sfxrun: %s: cannot open the file\n", o.image.c_str());
    return kNoImage;
  }
  bool loaded = LoadParamBlock(imageFile);
  fclose(imageFile);
  if (!loaded) {
    fprintf(stderr, "sfxrun: %s: no self-extractor parameter block in the file\n", o.image.c_str());
    return kNoImage;
  }
  std::string module;
  if (!HostWindowsPathOf(o.image.c_str(), &module)) {
    fprintf(stderr, "sfxrun: %s: not on a mapped drive\n", o.image.c_str());
    return kNoImage;
  }
  HostSetModulePath(module.c_str());
  // A write past the file size limit then fails, as a write on Windows would,
  // instead of ending the process.
  signal(SIGXFSZ, SIG_IGN);
  HostSetBoxEcho(stdout);
  HostSetTextEcho(stdout);
  Plat.RunDialog = RunDialogEchoed;
  HostSetStartEcho(stdout);
  // The user: the folder typed in, then picked, the check box set, "Run
  // Ostrel" pressed, Unzip pressed as often as asked; then Close.
  if (o.folderGiven)
    HostScript(HostAction{HostAction::TYPE, IDC_FOLDER, WindowsFolder(o.folder), 0, nullptr});
  for (const std::string &pick : o.browses) {
    if (pick.empty()) HostQueuePickerCancel();
    else HostQueuePicked(WindowsFolder(pick).c_str());
    HostScript(HostAction{HostAction::CLICK, IDC_BROWSE, "", 0, nullptr});
  }
  if (o.runArchiver) HostScript(HostAction{HostAction::CLICK, IDC_RUN_ARCHIVER, "", 0, nullptr});
  if (o.overwrite) HostScript(HostAction{HostAction::CHECK, IDC_OVERWRITE, "", BST_CHECKED, nullptr});
  for (int i = 0; i < o.unzips; i++) HostScript(HostAction{HostAction::CLICK, IDOK, "", 0, nullptr});
  return MainRoutine(o.tail.c_str());
}
