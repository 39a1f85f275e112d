// Fuzz target: one extraction run over an arbitrary archive.
//
// The input is the archive itself, served from memory as the running image
// (archive at offset 0, no header strings, no image checks); output files go
// nowhere and every box is answered with its default button.  What must
// hold for every input: no crash, no hang, no read or write out of bounds,
// and the run ends with a result of 0, 1 or 2.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "codec/zipcrypt.h"
#include "common/abort.h"
#include "extract/output.h"
#include "extract/pipeline.h"
#include "extract/walker.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "startup/image.h"
#include "startup/startup.h"
#include "ui/status.h"

namespace {

const uint8_t *Image;
uint32_t ImageSize, Position;
const PlatFile kImage = 1, kOutput = 2;

PlatFile OpenRead(const char *, int) {
  Position = 0;
  return kImage;
}
PlatFile CreateWrite(const char *, uint32_t, bool) { return kOutput; }
int32_t Read(PlatFile f, void *buffer, uint32_t count) {
  if (f != kImage) return -1;
  uint32_t left = Position < ImageSize ? ImageSize - Position : 0;
  uint32_t n = count < left ? count : left;
  memcpy(buffer, Image + Position, n);
  Position += n;
  return (int32_t)n;
}
int32_t Write(PlatFile, const void *, uint32_t count) { return (int32_t)count; }
uint32_t Seek(PlatFile, int32_t offset, int origin) {
  uint64_t to = origin == FROM_START ? (uint32_t)offset : (int64_t)Position + offset;
  if (to > 0xFFFFFFFEu) return SEEK_FAILED;
  Position = (uint32_t)to;
  return Position;
}
bool Close(PlatFile) { return true; }
bool FindFile(const char *, bool *, char *, uint32_t) { return false; }
bool CreateFolder(const char *) { return true; }
UINT DriveType(const char *) { return DRIVE_FIXED; }
bool SetFileTimes(PlatFile, const FILETIME *) { return true; }
int MessageBox(HWND, const char *, const char *, UINT) { return IDOK; }
uint32_t ModulePath(char *buffer, uint32_t size) {
  TextCopy(buffer, size, "C:\\fuzz.exe");
  return 11;
}

void Install() {
  Plat.OpenRead = OpenRead;
  Plat.CreateWrite = CreateWrite;
  Plat.Read = Read;
  Plat.Write = Write;
  Plat.Seek = Seek;
  Plat.Close = Close;
  Plat.FindFile = FindFile;
  Plat.CreateFolder = CreateFolder;
  Plat.DriveType = DriveType;
  Plat.SetFileTimes = SetFileTimes;
  Plat.MessageBox = MessageBox;
  Plat.ModulePath = ModulePath;
  InstallDialogHooks();  // as start-up does: the run polls and reports as in the program
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool installed = (Install(), true);
  (void)installed;
  if (size > 0xFFFFFF) return 0;
  Image = data;
  ImageSize = (uint32_t)size;
  memset(&SfxParamBlock, 0, sizeof SfxParamBlock);
  AllocStartupBlocks();
  TextCopy(ArchivePath, PATH_SIZE, "C:\\fuzz.exe");
  if (RunGuarded(PrepareImage)) {
    TextCopy(UnzipFolder, PATH_SIZE, "C:\\out");
    OverwriteAll = false;
    // A password is held, so encrypted entries go through the header check
    // and the decryption of their data.
    Password = (char *)Plat.Alloc(5);
    if (Password) ByteCopy(Password, "fuzz", 4);
    BytesDone = ProgressMark = FilesUnzipped = 0;
    int result = UnzipRun();
    if (result < 0 || result > 2) abort();
  }
  Shutdown();
  return 0;
}
