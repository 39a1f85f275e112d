// Start-up: the blocks of the process-wide state, and PrepareImage.
#include "startup/startup.h"

#include "codec/crc32.h"
#include "codec/inflate.h"
#include "common/abort.h"
#include "common/paths.h"
#include "extract/output.h"
#include "extract/pipeline.h"
#include "extract/spanned.h"
#include "platform/text.h"
#include "resources/messages.h"
#include "startup/image.h"

void LoadCursors() {
  WaitCursor = Plat.LoadCursor(CURSOR_WAIT);
  ArrowCursor = Plat.LoadCursor(CURSOR_ARROW);
}

void AllocStartupBlocks() {
  CaptionText = (char *)Plat.Alloc(UTF8_ROOM(CAPTION_SIZE));
  PostUnzipCommand = (char *)Plat.Alloc(UTF8_ROOM(COMMAND_SIZE));
  PostUnzipParams = (char *)Plat.Alloc(UTF8_ROOM(COMMAND_SIZE));
  InfoText = (char *)Plat.Alloc(UTF8_ROOM(INFO_SIZE));
  MessageBuffer = (char *)Plat.Alloc(MESSAGE_BUFFER_SIZE);
}

void FreeStartupBlocks() {
  Plat.Free(CaptionText);
  Plat.Free(InfoText);
  Plat.Free(MessageBuffer);
  Plat.Free(StartupMessage);
  Plat.Free(PostUnzipCommand);
  Plat.Free(PostUnzipParams);
  CaptionText = InfoText = MessageBuffer = StartupMessage = nullptr;
  PostUnzipCommand = PostUnzipParams = nullptr;
}

void AllocPipelineBuffers() {
  InputBuffer = (uint8_t *)Plat.Alloc(PIPE_BUFFER_ALLOC);
  OutputBuffer = (uint8_t *)Plat.Alloc(PIPE_BUFFER_ALLOC);
}

void FreePipelineBuffers() {
  Plat.Free(UnzipWindow);
  Plat.Free(InputBuffer);
  Plat.Free(OutputBuffer);
  UnzipWindow = InputBuffer = OutputBuffer = nullptr;
  if (ArchiveFile != NO_FILE) Plat.Close(ArchiveFile);
  if (OutputFile != NO_FILE) Plat.Close(OutputFile);
  ArchiveFile = OutputFile = NO_FILE;
}

void LongNameOfPath(char *path) {
  static char longName[PATH_SIZE];
  bool isFolder = false;
  if (!Plat.FindFile(path, &isFolder, longName, sizeof longName)) return;
  char *last = BaseName(path);
  uint32_t room = PATH_SIZE - (uint32_t)(last - path);
  // A long form that does not fit leaves the path as it was.
  static char saved[PATH_SIZE];
  TextCopy(saved, sizeof saved, last);
  if (!TextCopy(last, room, longName)) TextCopy(last, room, saved);
}

void PrepareImage() {
  CompleteRecordSignatures();
  MakeCrcTable();
  OpenImage();
  LoadZoneMark();
  if (SfxParamBlock.StubCrc != 0) CheckStubCrc();
  Spanned = (SfxParamBlock.SfxFlags & SFX_SPANNED) != 0;
  SpannedExeParts = (SfxParamBlock.SfxFlags & SFX_SPANNED_EXE) != 0;
  UnzipWindow = (uint8_t *)Plat.Alloc(WINDOW_ALLOC);
  AllocPipelineBuffers();
  if (!UnzipWindow || !InputBuffer || !OutputBuffer) ReportHeaderCorrupt();
  LoadMessageTable();
  // Disk 1 of a set must be the one in the drive before anything is read
  // from it: the image that started may have come from elsewhere.
  if (Spanned) PromptForDisk(1, true);
  ReadHeaderStrings();
  CheckEndRecord();
}

// The point in force before comes back afterwards, so a guarded step can
// run inside the program's own guard.
bool RunGuarded(void (*step)()) {
  const RecoveryPoint outer = StartupPoint;
  if (ARM_RECOVERY(StartupPoint)) {
    StartupPoint = outer;
    return false;
  }
  step();
  StartupPoint = outer;
  return true;
}
