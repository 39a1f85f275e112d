// The byte pipeline.
//
// Invariant outside MemoryMode: OutputPos == OutputBuffer + OutputCount and
// OutputCount < PIPE_BLOCK whenever control leaves the pipeline, so decoded
// data always starts at the beginning of OutputBuffer when it is flushed.
#include "extract/pipeline.h"

#include "codec/crc32.h"
#include "extract/abort.h"
#include "extract/output.h"
#include "extract/walker.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "startup/startup.h"
#include "ui/status.h"

uint8_t *InputBuffer;
uint8_t *OutputBuffer;
uint8_t *UnzipWindow;

uint8_t *InputPos;
uint32_t InputCount;
uint8_t *OutputPos;
uint32_t OutputCount;
bool MemoryMode;
uint32_t BytesDone;
uint32_t ProgressMark;

void ResetPipeline() {
  InputCount = 0;
  OutputCount = 0;
  OutputPos = OutputBuffer;
}

// Refill contract: the first byte of a new chunk is taken for the NextByte
// call that asked, so InputCount is one less than the bytes read.
uint32_t FillInputBuffer() {
  uint32_t left = LocalHeader.CompressedSize;
  if (left == 0) {
    InputCount = 0;
    return 0;
  }
  uint32_t want = left < PIPE_BLOCK ? left : PIPE_BLOCK;
  int32_t got = Plat.Read(ArchiveFile, InputBuffer, want);
  if (got < 0 || (uint32_t)got != want) ReportReadError(2);
  LocalHeader.CompressedSize -= (uint32_t)got;
  InputPos = InputBuffer;
  InputCount = (uint32_t)got - 1;
  return (uint32_t)got;
}

int NextByte(uint16_t *word) {
  if (InputCount == 0) {
    if (FillInputBuffer() == 0) return 0;
  } else {
    InputCount--;
  }
  *word = *InputPos++;
  return 8;
}

void FlushWindow(uint16_t count) {
  const uint8_t *source = UnzipWindow;
  while (count) {
    uint32_t k = PIPE_BLOCK - OutputCount;
    if (k > count) k = count;
    ByteCopy(OutputPos, source, k);
    OutputPos += k;
    source += k;
    OutputCount += k;
    if (OutputCount == PIPE_BLOCK) FlushOutput();
    count = (uint16_t)(count - k);
  }
}

void FlushOutput() {
  if (MemoryMode) {
    // The memory destination runs on contiguously; OutputPos stays.
    OutputCount = 0;
    return;
  }
  BytesDone += OutputCount;
  // The mark plus 64 KiB is taken modulo 2^32, as the register would.
  if (BytesDone >= (uint32_t)(ProgressMark + 65536u)) {
    ProgressMark = BytesDone;
    RefreshMeter();
  }
  UpdateCrc(OutputBuffer, OutputCount);
  CheckWrite(Plat.Write(OutputFile, OutputBuffer, OutputCount));
  OutputPos = OutputBuffer;
  OutputCount = 0;
}

// The stored copy takes each byte through NextByte in effect, but moves the
// bytes of a chunk in runs: the first byte of every chunk still comes from
// NextByte (so refills, their reads and their error reports are the same),
// and the rest of the chunk is copied block-wise into OutputBuffer.
void CopyStored() {
  uint16_t word;
  while (NextByte(&word) == 8) {
    *OutputPos++ = (uint8_t)word;
    if (++OutputCount == PIPE_BLOCK) FlushOutput();
    while (InputCount) {
      uint32_t k = PIPE_BLOCK - OutputCount;
      if (k > InputCount) k = InputCount;
      ByteCopy(OutputPos, InputPos, k);
      InputPos += k;
      InputCount -= k;
      OutputPos += k;
      OutputCount += k;
      if (OutputCount == PIPE_BLOCK) FlushOutput();
    }
  }
}
