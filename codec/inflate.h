// The DEFLATE decoder (raw streams, no zlib or gzip framing).
//
// It reads compressed bytes from a source and writes decoded bytes into
// UnzipWindow, a 32768-byte circular window that is both the history for
// back-references and the output staging area: each time the window is full,
// and once when the stream ends, what it holds that has not gone out yet is
// handed to a sink. A long run of stored bytes goes to the sink straight from
// the input, and the window takes only the last 32 KiB of it, when a later
// block needs them.  The caller gives
// both, as a stream's in and out functions: the byte pipeline reads the
// archive and writes the output file, InflateToMemory a block of memory.
// The window's contents persist from one stream to the next.
#ifndef OSTREL_CODEC_INFLATE_H
#define OSTREL_CODEC_INFLATE_H

#include <stdint.h>

#include "codec/inflate_state.h"

// The source: see InputPos and InputCount (codec/inflate_state.h).
typedef uint32_t (*InflateSource)();
// The output: the sink takes `count` bytes (at most WINDOW_SIZE) at `data`,
// which points into UnzipWindow or, for a long stored run, into the input.
typedef void (*InflateSink)(const uint8_t *data, uint16_t count);

// Result codes.
enum { INFLATE_OK = 0, INFLATE_BAD_DATA = 1, INFLATE_BAD_CODES = 2 };

int Inflate(InflateSource source, InflateSink sink);

// Inflates the raw DEFLATE block at source into destination, which takes at
// most `capacity` bytes: output beyond it is dropped, never written.  The
// callers size the destination for the whole output; the decoder's result
// and the counts are for tests (bytes written to destination, and bytes the
// decoder took from the source).
int InflateToMemory(const uint8_t *source, uint32_t length, uint8_t *destination,
                    uint32_t capacity, uint32_t *produced = nullptr, uint32_t *taken = nullptr);
// Called by InflateToMemory's sink with each count it is given, when set
// (tests watch the decoder's window flushes with it).
extern void (*WindowFlushed)(uint16_t count);

#endif
