#include "startup/unattended.h"

#include "codec/zipcrypt.h"
#include "common/abort.h"
#include "common/params.h"
#include "common/report.h"
#include "extract/output.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/messages.h"
#include "startup/cmdline.h"
#include "startup/startup.h"
#include "ui/launch.h"
#include "ui/password.h"
#include "ui/unzipfolder.h"

char TempFolder[PATH_SIZE];

// Creating the folder decides that the name is ours; a name that exists
// is passed over for the next.
void MakeTempFolder() {
  char name[PATH_SIZE];
  name[0] = 0;
  if (DefaultUnzipFolder(name) && AppendSeparator(name)) {
    uint32_t at = TextLength(name);
    uint32_t seed = Plat.TickCount();
    for (int tries = 0; tries < 100; tries++, seed += 0x9E37) {
      FormatText(name + at, PATH_SIZE - at, GetMessageText(MSG_TEMP_FOLDER_NAME), seed);
      if (CreateFolder(name)) {
        TextCopy(TempFolder, PATH_SIZE, name);
        TextCopy(UnzipFolder, PATH_SIZE, name);
        return;
      }
    }
  }
  ReportFatalMessage(MSG_CANNOT_CREATE_FOLDER, name);
}

bool RemoveFolderTree(char *path) {
  uint32_t n = TextLength(path);
  bool removed = AppendSeparator(path);
  uint32_t at = TextLength(path);  // where each entry's name goes
  if (removed && at + 1 < PATH_SIZE) {
    path[at] = '*';
    path[at + 1] = 0;
    void *search = nullptr;
    FoundEntry found;
    while (Plat.ListFolder(&search, path, &found)) {
      const char *name = found.name;
      if (name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]))) continue;
      bool gone = TextCopy(path + at, PATH_SIZE - at, name) &&
                  (found.isFolder && !found.isLink ? RemoveFolderTree(path)
                                                   : Plat.RemoveEntry(path, found.isFolder));
      removed = gone && removed;
      path[at] = '*';
      path[at + 1] = 0;
    }
  } else {
    removed = false;
  }
  path[n] = 0;
  return Plat.RemoveEntry(path, true) && removed;
}

// The process keeps its current folder in use: it goes back to its own
// folder before the removal.  A process that the started program left
// behind may still be in the folder a moment (a console program's console
// host, which may even start after the program ended): the removal is
// tried again for a few seconds.
static void RemoveTempFolder() {
  EnterImageFolder();
  for (int tries = 0; tries < 30; tries++) {
    if (RemoveFolderTree(TempFolder)) return;
    Plat.Sleep(100);
  }
  char text[40 + PATH_SIZE];
  FormatText(text, sizeof text, GetMessageText(MSG_NOT_REMOVED), TempFolder);
  ReportLine(text);
}

int FinishRun(int code) {
  bool wait = (SfxParamBlock.SfxFlags & SFX_WAIT) != 0;
  if (StartedProcess) {
    uint32_t exitCode = Plat.FinishProcess(StartedProcess, wait);
    StartedProcess = nullptr;
    if (wait) code = (int)exitCode;
  }
  if (TempFolder[0]) RemoveTempFolder();
  TempFolder[0] = 0;
  CloseReport(code);
  return code;
}
