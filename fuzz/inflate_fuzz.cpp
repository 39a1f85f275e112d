// Fuzz target: the decoder in memory mode over arbitrary input.
//
// What must hold for every input: no crash, no hang, no read or write out of
// bounds; a result of 0, 1 or 2; never more output than the destination
// holds, and exactly the bytes the window flushes announced.  And against
// zlib: a stream that zlib decodes to its end must decode here too, to the
// same bytes, taking exactly the bytes zlib took.  (The other way round does
// not hold: distances before the stream start are zlib's error, not ours.)
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "codec/inflate.h"
#include "extract/pipeline.h"
#include "platform/platform.h"
#include "startup/startup.h"

namespace {

const uint32_t kCapacity = 1u << 20;
uint8_t *Destination;  // exactly kCapacity bytes, so that a write past it is seen
uint8_t *Reference;
uint64_t Flushed;

void CountFlush(uint16_t count) {
  if (count > WINDOW_SIZE) abort();
  Flushed += count;
}

void Setup() {
  UnzipWindow = (uint8_t *)Plat.Alloc(WINDOW_ALLOC);
  AllocPipelineBuffers();
  Destination = (uint8_t *)malloc(kCapacity);
  Reference = (uint8_t *)malloc(kCapacity);
  WindowFlushed = CountFlush;
}

int Decode(const uint8_t *data, uint32_t size, uint32_t *produced, uint32_t *taken) {
  // The window carries over between streams; cleared, every input decodes
  // the same whatever ran before it.
  memset(UnzipWindow, 0, WINDOW_SIZE);
  Flushed = 0;
  int result = InflateToMemory(data, size, Destination, kCapacity, produced, taken);
  if (result < 0 || result > 2) abort();
  if (*produced > kCapacity || *taken > size) abort();
  if (*produced != (Flushed < kCapacity ? Flushed : kCapacity)) abort();
  return result;
}

// zlib's verdict: true with the output and the bytes taken when the input
// starts with a complete raw stream whose output fits.
bool ZlibDecodes(const uint8_t *data, uint32_t size, uint32_t *produced, uint32_t *taken) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) abort();
  z.next_in = (Bytef *)data;
  z.avail_in = size;
  z.next_out = Reference;
  z.avail_out = kCapacity;
  int r = inflate(&z, Z_FINISH);
  *produced = (uint32_t)z.total_out;
  *taken = (uint32_t)z.total_in;
  inflateEnd(&z);
  return r == Z_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  if (size > kCapacity) return 0;
  uint32_t produced, taken, zProduced, zTaken;
  int result = Decode(data, (uint32_t)size, &produced, &taken);
  if (!ZlibDecodes(data, (uint32_t)size, &zProduced, &zTaken)) return 0;
  if (result != 0 || produced != zProduced || memcmp(Destination, Reference, produced) != 0)
    abort();
  // The stream alone, without what followed it.
  result = Decode(data, zTaken, &produced, &taken);
  if (result != 0 || produced != zProduced || taken != zTaken) abort();
  return 0;
}
