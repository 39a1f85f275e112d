// The byte pipeline.
//
// Invariant: OutputPos == OutputBuffer + OutputCount and
// OutputCount < PIPE_BLOCK whenever control leaves the pipeline, so decoded
// data always starts at the beginning of OutputBuffer when it is flushed.
#include "extract/pipeline.h"

#include "codec/crc32.h"
#include "codec/inflate.h"
#include "codec/zipcrypt.h"
#include "common/abort.h"
#include "extract/hooks.h"
#include "extract/output.h"
#include "extract/spanned.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/messages.h"

uint8_t *InputBuffer;
uint8_t *OutputBuffer;
uint8_t *OutputPos;
uint32_t OutputCount;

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
  if (Spanned && got >= 0 && (uint32_t)got < want) {
    // The piece on this disk has ended: what arrived is used, and the rest
    // of the entry comes from the next disk's file, from its start.
    PromptForDisk((uint16_t)(CurrentDisk + 1), SpannedExeParts);
    if (got == 0) {
      got = Plat.Read(ArchiveFile, InputBuffer, want);
      if (got < 0) ReportReadError(2);
      // Nothing on the next disk either: the entry's data ends here, once,
      // rather than asking for disk after disk on every later refill; the
      // CRC verdict reports what is missing.
      if (got == 0) LocalHeader.CompressedSize = 0;
    }
    // Otherwise a short chunk is accepted: the next refill goes on.
  } else if (got < 0 || (uint32_t)got != want) {
    ReportReadError(2);
  }
  LocalHeader.CompressedSize -= (uint32_t)got;
  // The whole chunk is made plain here, once: the decoder and the stored
  // copy (and inflate's read-ahead within the chunk) only ever see plain
  // bytes, and no byte is decrypted twice.
  if (EntryEncrypted) DecryptBytes(InputBuffer, (uint32_t)got);
  InputPos = InputBuffer;
  InputCount = got ? (uint32_t)got - 1 : 0;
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

void CheckWrite(int32_t result, uint32_t count) {
  if (result < 0 || (uint32_t)result != count)
    ReportFatalMessage(MSG_WRITE_ERROR, EntryDisplayPath);
  if (DialogHooks.afterBlock && DialogHooks.afterBlock()) AbortRun(ABORT_ERROR);
}

void WriteOutput(const uint8_t *data, uint32_t count) {
  UpdateCrc(data, count);
  CheckWrite(Plat.Write(OutputFile, data, count), count);
}

// Writes one full block from `data`: Meter, CRC, write, write check, in this
// fixed order, so the Meter moves before the bytes are checksummed and
// written, and the abort question comes only after they are written.
static void FlushBlock(const uint8_t *data, uint32_t count) {
  BytesDone += count;
  // The mark plus 64 KiB is taken modulo 2^32, as the register would.
  if (BytesDone >= (uint32_t)(ProgressMark + 65536u)) {
    ProgressMark = BytesDone;
    if (DialogHooks.refreshMeter) DialogHooks.refreshMeter(false);
  }
  WriteOutput(data, count);
}

void FlushWindow(const uint8_t *data, uint16_t count) {
  const uint8_t *source = data;
  while (count) {
    if (OutputCount == 0 && count >= PIPE_BLOCK) {
      // A whole block that would only be copied to the start of
      // OutputBuffer and flushed from there goes out from the window.
      FlushBlock(source, PIPE_BLOCK);
      source += PIPE_BLOCK;
      count = (uint16_t)(count - PIPE_BLOCK);
      continue;
    }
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
  FlushBlock(OutputBuffer, OutputCount);
  OutputPos = OutputBuffer;
  OutputCount = 0;
}

// The stored copy takes each byte through NextByte in effect, but moves the
// bytes of a chunk in runs: the first byte of every chunk still comes from
// NextByte (so refills, their reads and their error reports are the same),
// and the rest of the chunk is copied block-wise into OutputBuffer.  A whole
// chunk that would land at the start of OutputBuffer and be flushed from
// there at once goes out from the input buffer instead.
void CopyStored() {
  uint16_t word;
  while (NextByte(&word) == 8) {
    if (OutputCount == 0 && InputCount == PIPE_BLOCK - 1) {
      FlushBlock(InputPos - 1, PIPE_BLOCK);
      InputPos += InputCount;
      InputCount = 0;
      continue;
    }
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
