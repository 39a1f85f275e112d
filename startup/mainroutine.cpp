// The program from start-up to shutdown.
//
// Exit codes: 0 after a completed run or when the user simply closes, the
// last run's abort code when a run was aborted, 2 when start-up refuses the
// image.  A script that runs a self-extractor unattended can so tell a
// failed extraction from a good one.
#include "extract/abort.h"
#include "extract/output.h"
#include "platform/text.h"
#include "resources/messages.h"
#include "startup/image.h"
#include "startup/startup.h"

bool StartImage() {
  LoadCursors();
  uint32_t n = Plat.ModulePath(ArchivePath, PATH_SIZE);
  if (n == 0 || n >= PATH_SIZE) ArchivePath[0] = 0;  // opening it then fails
  AllocStartupBlocks();
  LongNameOfPath(ArchivePath);
  if (!RunGuarded(PrepareImage)) return false;
  if (!CheckEntryPoint()) {
    Plat.MessageBox(nullptr, GetMessageText(MSG_DAMAGED), MainCaption, MB_OK | MB_ICONERROR);
    return false;
  }
  if (SfxParamBlock.CompleteMarker == 0) {
    Plat.MessageBox(nullptr, GetMessageText(MSG_INCOMPLETE), MainCaption, MB_OK | MB_ICONERROR);
    return false;
  }
  OverwriteAll = (SfxParamBlock.SfxFlags & SFX_OVERWRITE) != 0;
  return true;
}

void Shutdown() {
  FreePipelineBuffers();
  FreeStartupBlocks();
  FreeMessageTable();
}

int MainRoutine(const char *tail) {
  (void)tail;  // the command line's options come with the start-up sequence
  if (!StartImage()) return ABORT_ERROR;
  // The main dialog takes over here once it exists; until then start-up
  // verifies the image and ends.
  Shutdown();
  return RUN_COMPLETED;
}
