// The DEFLATE decoder (raw streams, no zlib or gzip framing).
//
// It pulls compressed bytes through NextByte and writes decoded bytes into
// UnzipWindow, a 32768-byte circular window that is both the history for
// back-references and the output staging area: each time the window is full,
// and once when the stream ends, it is handed to FlushWindow.  The window's
// contents persist from one stream to the next.
#ifndef OSTREL_CODEC_INFLATE_H
#define OSTREL_CODEC_INFLATE_H

#include <stdint.h>

// Result codes.
enum { INFLATE_OK = 0, INFLATE_BAD_DATA = 1, INFLATE_BAD_CODES = 2 };

// One entry of a decoding table.
struct HuffEntry {
  uint8_t op;    // 0-13 extra bits; 15 end of block; 16 literal; 17-32 link; 99 invalid
  uint8_t bits;  // code bits consumed at this level
  union {
    uint16_t value;   // literal, 256, length base or distance base
    HuffEntry *link;  // next-level table
  };
};

enum { OP_END = 15, OP_LITERAL = 16, OP_INVALID = 99 };

extern uint32_t BitBuffer;
extern uint16_t BitCount;
extern uint16_t WindowPos;

int Inflate();
int BuildHuffmanTable(const uint16_t *lengths, uint32_t n, uint32_t s, const uint16_t *base,
                      const uint16_t *extra, HuffEntry **table, uint32_t *width);
// Gives a table set's blocks back; the next sets are built in them.
void FreeHuffmanTable(HuffEntry *table);

#endif
