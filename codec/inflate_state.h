// The decoder's state and the steps its two halves share: codec/inflate.cpp
// (block headers, table building, the byte-at-a-time path) and the fast
// path in codec/inflate_fast.cpp.  Users of the decoder read codec/inflate.h,
// which includes this.
#ifndef OSTREL_CODEC_INFLATE_STATE_H
#define OSTREL_CODEC_INFLATE_STATE_H

#include <stdint.h>

#define WINDOW_SIZE 32768u
#define WINDOW_ALLOC 32800u

// The window, WINDOW_ALLOC bytes, made by start-up.
extern uint8_t *UnzipWindow;

// The input: the unread bytes of the current chunk.  The decoder takes them
// from here directly (its fast path a word at a time); when they run out it
// calls the source, which reads the next chunk, points InputPos at its start
// and leaves InputCount one less than the bytes read, the first being taken
// by the call that asked.  The source returns the bytes read, 0 at the end
// of the input (with InputCount 0).
extern uint8_t *InputPos;
extern uint32_t InputCount;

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

int BuildHuffmanTable(const uint16_t *lengths, uint32_t n, uint32_t s, const uint16_t *base,
                      const uint16_t *extra, HuffEntry **table, uint32_t *width);
// Gives a table set's blocks back; the next sets are built in them.
void FreeHuffmanTable(HuffEntry *table);

// Copies a match of `length` bytes from `distance` back into the window at
// w, handing the window to the stream's sink whenever it fills; returns the
// new position.
uint32_t CopyMatch(uint32_t w, uint32_t distance, uint32_t length);

#endif
