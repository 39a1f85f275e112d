// The decoder's fast path, shared by codec/inflate.cpp and
// codec/inflate_fast.cpp only.
//
// It is a file of its own so that the stub can build it for speed while the
// rest of the decoder (block headers, table building, the byte-at-a-time
// path) stays built for size.
#ifndef OSTREL_CODEC_INFLATE_FAST_H
#define OSTREL_CODEC_INFLATE_FAST_H

#include <stdint.h>

#include "codec/inflate_state.h"

enum FastResult { FAST_STOPPED, FAST_END, FAST_BAD };

// Packed tables: the block's table sets seen through one wider root of
// 32-bit entries (11 bits for literal/length codes, 8 for distances), so
// that a symbol takes one lookup and no second load:
//
//   bits  0-7   bits to drop: the code's length plus its extra bits
//   bits  8-13  the code's length (where the extra bits start)
//   bit  14     special: see the value
//   bit  15     literal
//   bits 16-31  literal byte, length base or distance base; for a special
//               entry: a code longer than the root (walk the table set), the
//               end of the block (with its code length), or an invalid code
//
// Codes longer than the root are rare (the longest of a block); they are
// walked through the table set itself, so there is one description of the
// code and the packed table is only a faster view of it.
const uint32_t kLitRootBits = 11;
const uint32_t kDistRootBits = 8;
const uint32_t PK_SPECIAL = 0x4000;
const uint32_t PK_LITERAL = 0x8000;
const uint32_t SPECIAL_LONG = PK_SPECIAL | (0u << 16);
const uint32_t SPECIAL_END = PK_SPECIAL | (1u << 16);
const uint32_t SPECIAL_INVALID = PK_SPECIAL | (2u << 16);

extern uint32_t LitLenPacked[1u << kLitRootBits];
extern uint32_t DistPacked[1u << kDistRootBits];

// The packed entry of the code at the bottom of `bits`, walked through a
// table set from its root of `width` bits.
uint32_t WalkPacked(const HuffEntry *root, uint32_t width, uint64_t bits);

// Input bytes that must stand in the input buffer for the fast path to run:
// its entry and its first turn each read a machine word ahead, and it stops
// when a word no longer fits.
const uint32_t kFastInput = 16;

// Builds the packed tables from the block's table sets (the distance set may
// be missing).  At most once per block, before its first FastCodes: the
// fixed codes' packed tables stay while no other block's replace them.
void PackTables(const HuffEntry *tl, uint32_t bl, const HuffEntry *td, uint32_t bd);

// On x86-64, whether the loop uses BMI2: -1 until the first FastCodes asks
// the processor (tests set it to run either loop).
extern int8_t FastBmi2;

// Decodes symbols while a machine word stands in the input (called with at
// least kFastInput bytes there); stops at the end of the block, at an invalid
// code or when the input runs low.
// b, k and w are the bit buffer, its count and the window position; on
// return every whole byte read but not used has been given back.
FastResult FastCodes(const HuffEntry *tl, uint32_t bl, const HuffEntry *td, uint32_t bd,
                     uint32_t &b, uint32_t &k, uint32_t &w);

#endif
