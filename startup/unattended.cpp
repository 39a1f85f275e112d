#include "startup/unattended.h"

#include "codec/zipcrypt.h"
#include "common/abort.h"
#include "common/params.h"
#include "common/paths.h"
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
  static char parent[PATH_SIZE], name[PATH_SIZE];
  if (!DefaultUnzipFolder(parent)) ReportFatalMessage(MSG_NO_TEMP_FOLDER);
  uint32_t seed = Plat.TickCount();
  for (int tries = 0; tries < 100; tries++, seed += 0x9E37) {
    char leaf[32];
    FormatText(leaf, sizeof leaf, GetMessageText(MSG_TEMP_FOLDER_NAME), seed);
    // A name cut to fit would be another folder's: the report names the parent.
    if (!JoinPath(name, PATH_SIZE, parent, leaf)) {
      TextCopy(name, PATH_SIZE, parent);
      break;
    }
    if (CreateFolder(name)) {
      TextCopy(TempFolder, PATH_SIZE, name);
      TextCopy(UnzipFolder, PATH_SIZE, name);
      return;
    }
  }
  ReportFatalMessage(MSG_CANNOT_CREATE_FOLDER, name);
}

// Empties the folder at path, or with `within` the folder that listing
// found last; false when anything stayed.
static bool RemoveContents(void *within, const char *path) {
  bool removed = true;
  void *search = nullptr;
  FoundEntry found;
  while (Plat.ListFolder(&search, within, path, &found)) {
    const char *name = found.name;
    if (name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]))) continue;
    // A name that is not joined stays, and so does its folder.
    bool gone = IsJoinableName(name) &&
                (!found.isFolder || found.isLink || RemoveContents(search, nullptr)) &&
                Plat.RemoveEntry(search, nullptr);
    removed = gone && removed;
  }
  return removed;
}

bool RemoveFolderTree(const char *path) {
  bool emptied = RemoveContents(nullptr, path);
  return Plat.RemoveEntry(nullptr, path) && emptied;
}

// A process's current folder is in use, so the process leaves the folder
// for the one above it first.  A process that the started program left
// behind may still hold the folder a while: a console program's console
// host may even start after the program ended, and on a slow machine (Wine
// in an emulated one) take seconds to go.  The removal is tried again for
// up to a minute, and a wait is logged.
static void RemoveTempFolder() {
  EnterFolderOf(TempFolder);
  const uint32_t step = 250, limit = 60000;
  for (uint32_t waited = 0; !RemoveFolderTree(TempFolder); waited += step) {
    if (waited == 0 || waited == limit) {
      static char text[80 + PATH_SIZE];
      FormatText(text, sizeof text, GetMessageText(waited ? MSG_NOT_REMOVED : MSG_FOLDER_IN_USE),
                 TempFolder, limit / 1000);
      ReportLine(text);
      if (waited) return;
    }
    Plat.Sleep(step);
  }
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
