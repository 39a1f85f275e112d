// The decoder's fast path: symbols decoded straight from the input buffer
// while it holds enough bytes, through packed single-lookup tables.
//
// What it is: the inner loop of InflateCodes for the common case, reading
// the packed tables of codec/inflate_fast.h.  What it is not: a decoder of
// its own.  Block headers, table building and the last bytes of an input
// buffer stay with the byte-at-a-time path in codec/inflate.cpp, and the
// fast path stops at the end of a block and at an invalid code.
//
// Input.  The bit buffer is 64 bits wide and refilled a machine word at a
// time without a branch: after a refill it holds at least 56 bits, enough
// for a length and a distance with all their extra bits.  Bytes beyond the
// counted bits are already in the buffer but not counted; they are the
// stream's next bits, so a lookup may read them.  When the path stops it
// gives back every whole byte it read but did not use, so the bytes taken
// from the input are those the byte-at-a-time path would have taken.
//
// Output.  Literals and matches go straight into the window; a match whose
// source and destination lie wholly inside it is copied a word at a time
// where the distance allows, any other goes through CopyMatch, which also
// handles the window's flushes.  The bytes ahead of the write position are
// the window's oldest history, still in use: a word copy that runs past the
// match puts them back.
#include "codec/inflate_fast.h"

#include <string.h>
#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

const uint32_t kWindow = WINDOW_SIZE;
const uint32_t kRunLiterals = 4;
const uint32_t kCopySpill = 32;  // the two values CopyInside keeps
static_assert(WINDOW_ALLOC >= WINDOW_SIZE + kCopySpill, "a copy may run past the window's end");

inline uint64_t Load64(const uint8_t *p) {
  uint64_t v;
  memcpy(&v, p, 8);  // all targets are little-endian
  return v;
}

// Sixteen bytes as one value: a vector register where the target has them,
// so that kept bytes stay in registers rather than on the stack.  (Never
// passed by value: without SSE that would change the ABI.)
typedef uint8_t Bytes16 __attribute__((vector_size(16), aligned(1)));

// Both copies go through a value, so that every byte is read before any is
// written: the source may overlap the destination from just ahead of it.
inline void Copy8(uint8_t *to, const uint8_t *from) {
  uint64_t v = Load64(from);
  memcpy(to, &v, 8);
}

// Without vector registers (the i686 stub), as two words: smaller, and still
// each word read before it is written.
inline void Copy16(uint8_t *to, const uint8_t *from) {
#if defined(__SSE2__)
  Bytes16 v;
  memcpy(&v, from, 16);
  memcpy(to, &v, 16);
#else
  Copy8(to, from);
  Copy8(to + 8, from + 8);
#endif
}

// Tops the buffer up to 56-63 counted bits from the next eight input bytes.
// The count is kept in the low 8 bits of `count` only: a symbol subtracts its
// whole entry, whose low byte is the bits it drops, and what borrows into the
// higher bits is never looked at.
inline void Refill(uint64_t &bits, uint32_t &count, const uint8_t *&in) {
  bits |= Load64(in) << (count & 63);
  in += (~count & 63) >> 3;
  count |= 56;
}

// The extra bits of a length or distance entry, added to its base.
inline uint32_t Value(uint32_t entry, uint64_t bits) {
  uint32_t drop = entry & 0xFF, length = (entry >> 8) & 0x3F;
  return (entry >> 16) + (((uint32_t)bits & ((1u << drop) - 1)) >> length);
}

// Copies a match of `length` bytes from `from` to `to`, both inside the
// window, `distance` apart.  From a word apart on (behind the destination),
// or with the source anywhere ahead of it, every word is read before any of
// its bytes is written, which is the format's byte order; from two words
// apart on, two words at a time.  The first 32 bytes go unconditionally
// where the distance allows (most matches are that short, and a loop that
// runs once or twice at random costs more than the copy), so the copy may
// run up to kCopySpill bytes past the match into the bytes ahead, which are
// the window's oldest history: they are kept and put back (the window has
// that much to spare after its end).
inline void CopyInside(uint8_t *to, const uint8_t *from, uint32_t distance, uint32_t length) {
  Bytes16 ahead0, ahead1;
  memcpy(&ahead0, to + length, 16);
  memcpy(&ahead1, to + length + 16, 16);
  if (distance >= 16 || from > to) {
    Copy16(to, from);
    Copy16(to + 16, from + 16);
    for (uint32_t i = 32; i < length; i += 16) Copy16(to + i, from + i);
  } else if (distance >= 8) {
    uint32_t i = 0;
    do {
      Copy8(to + i, from + i);
      Copy8(to + i + 8, from + i + 8);
      i += 16;
    } while (i < length);
  } else if (distance == 1) {
    uint64_t run = from[0] * 0x0101010101010101ull;
    uint32_t i = 0;
    do {
      memcpy(to + i, &run, 8);
      memcpy(to + i + 8, &run, 8);
      i += 16;
    } while (i < length);
  } else {
    for (uint32_t i = 0; i < length; i++) to[i] = from[i];
  }
  memcpy(to + length, &ahead0, 16);
  memcpy(to + length + 16, &ahead1, 16);
}

// The loop itself, made twice on x86-64 (see FastCodes).
//
// Each turn starts with at least 56 counted bits and `e`, the root entry of
// the next literal/length code, already looked up; each ends with the next
// lookup and one refill.  A match makes that lookup before its copy, so that
// the two overlap, and before the refill, which it then need not wait for.
// A turn's lookups may read past the counted bits: a refill is the last to
// touch the buffer before a turn, so all its 64 bits are the stream's, and a
// later refill ORs in the same bits again.  The bits a turn can use: a
// literal/length code of up to 15 bits with 5 extra and a distance of up to
// 15 with 13 (48), or up to kRunLiterals literals, the first of up to 15 bits
// and the others from the root, of up to 11 (48); either way the lookup
// after them reads at most 11 more.
__attribute__((always_inline)) inline FastResult Decode(const HuffEntry *tl, uint32_t bl,
                                                        const HuffEntry *td, uint32_t bd,
                                                        uint32_t &b, uint32_t &k, uint32_t &w) {
  const uint8_t *in = InputPos;
  const uint8_t *const first = in;
  const uint8_t *const end = in + InputCount;
  const uint8_t *const last = end - 7;  // a turn's refill reads eight bytes
  const uint32_t *const lit = LitLenPacked;
  const uint32_t *const dist = DistPacked;
  const uint64_t litMask = (1u << kLitRootBits) - 1, distMask = (1u << kDistRootBits) - 1;
  uint8_t *const window = UnzipWindow;
  uint64_t bits = b;
  uint32_t count = k;
  uint32_t at = w;
  FastResult result = FAST_STOPPED;

  // The caller's kFastInput bytes hold this refill and at least one turn's.
  Refill(bits, count, in);
  uint32_t e = lit[bits & litMask];
  while (in < last) {
    if (e & PK_SPECIAL) {
      if (e == SPECIAL_LONG) e = WalkPacked(tl, bl, bits);
      if (e == SPECIAL_INVALID) {
        result = FAST_BAD;
        break;
      }
      if (e & PK_SPECIAL) {
        bits >>= (uint8_t)e;
        count -= e;
        result = FAST_END;
        break;
      }
    }
    if (e & PK_LITERAL) {
      // The literals of a turn never fill the window: only CopyMatch does,
      // and the slow path within the window's last bytes.
      if (at > kWindow - kRunLiterals - 1) break;
      uint32_t n = kRunLiterals;
      do {
        bits >>= (uint8_t)e;
        count -= e;
        window[at++] = (uint8_t)(e >> 16);
        e = lit[bits & litMask];
      } while ((e & PK_LITERAL) && --n);
      Refill(bits, count, in);
      continue;
    }
    uint32_t length = Value(e, bits);
    bits >>= (uint8_t)e;
    count -= e;
    e = dist[bits & distMask];
    if (e & PK_SPECIAL) {
      if (e == SPECIAL_LONG) e = WalkPacked(td, bd, bits);
      if (e & PK_SPECIAL) {
        result = FAST_BAD;
        break;
      }
    }
    uint32_t distance = Value(e, bits);
    bits >>= (uint8_t)e;
    count -= e;
    e = lit[bits & litMask];  // before the refill, which need not be waited for
    Refill(bits, count, in);
    // A match that fills the window to its end goes through CopyMatch, which
    // flushes it, and so does one whose source crosses the window's end.
    uint32_t from = (at - distance) & (kWindow - 1);
    if (at + length < kWindow && from + length <= kWindow) {
      CopyInside(window + at, window + from, distance, length);
      at += length;
    } else {
      at = CopyMatch(at, distance, length);  // at or across the window's end: rare
    }
  }
  // Give back the whole bytes read ahead, but only bytes this path read: the
  // ones before it may lie in an earlier input buffer.  What stays in the
  // buffer is then no more than it held on entry.
  count &= 0xFF;
  uint32_t back = count >> 3, took = (uint32_t)(in - first);
  if (back > took) back = took;
  in -= back;
  count -= back * 8;
  InputPos = (uint8_t *)in;
  InputCount = (uint32_t)(end - in);
  b = (uint32_t)(bits & ((1ull << count) - 1));
  k = count;
  w = at;
  return result;
}

#if defined(__x86_64__)
// With BMI2 the shifts by a register and the extra bits' mask are one
// instruction each instead of three; about a tenth of the loop's work.
__attribute__((target("bmi2"))) FastResult DecodeBmi2(const HuffEntry *tl, uint32_t bl,
                                                      const HuffEntry *td, uint32_t bd,
                                                      uint32_t &b, uint32_t &k, uint32_t &w) {
  return Decode(tl, bl, td, bd, b, k, w);
}
#endif

}  // namespace

int8_t FastBmi2 = -1;

FastResult FastCodes(const HuffEntry *tl, uint32_t bl, const HuffEntry *td, uint32_t bd,
                     uint32_t &b, uint32_t &k, uint32_t &w) {
#if defined(__x86_64__)
  if (FastBmi2 < 0) {
    unsigned a, bx, c, d;
    FastBmi2 = __get_cpuid_count(7, 0, &a, &bx, &c, &d) && (bx & bit_BMI2);
  }
  if (FastBmi2) return DecodeBmi2(tl, bl, td, bd, b, k, w);
#endif
  return Decode(tl, bl, td, bd, b, k, w);
}
