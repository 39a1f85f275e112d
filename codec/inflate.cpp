// The DEFLATE decoder (RFC 1951), raw streams only.
//
// What it is: one process-wide decoder that reads its input from the chunks
// a source hands it and passes decoded bytes through UnzipWindow to a sink,
// both given by its caller, as the byte pipeline or a block of memory.  It
// knows nothing of files, entries or the dialog: bad data is its result
// code, and the one failure it reports itself (no memory for a table) goes
// through the abort mechanism below it.  What it is not:
// a general library (one stream at a time, no zlib or gzip framing, no
// dictionary presets), and not a checker of the output: a damaged stream
// that still decodes is caught by the entry's CRC.
//
// Bit order: DEFLATE packs bits from the least significant bit of each byte,
// so BitBuffer holds the next unread bit in bit 0.  Huffman codes are
// transmitted most significant bit first, which is why the table builder
// works with bit-reversed codes: an index into a table is the code read
// straight out of the bit buffer.
//
// Tables: a root table of 2^width entries decodes every code of up to width
// bits in one lookup; a longer code meets a link entry and continues in a
// sub-table indexed by further bits.  Codes shorter than a table's width are
// replicated over every index that shares their bits, so the bits beyond the
// code never matter.
//
// The structure follows the blocks of the format: InflateBlock reads a
// block header and hands the body to InflateStored, InflateFixed or
// InflateDynamic; the two Huffman block types end in InflateCodes.  Each
// routine works on local copies of the bit state and writes them back when
// its share of the work has succeeded.
//
// Speed: InflateCodes has a fast path (codec/inflate_fast.cpp) for the
// common case, where enough input stands in the input buffer.  It reads the
// input directly, a machine word at a time, through packed tables made from
// the block's table sets, and when it stops it gives back the whole bytes it
// read but did not use, so the bytes taken from the input are exactly those
// the slow path would have taken.  Everything else (headers, the last bytes
// of an input chunk) goes through the slow path, one byte at a time, as the
// format is described.
#include "codec/inflate.h"

#include <string.h>

#include "codec/inflate_fast.h"

#include "common/abort.h"
#include "platform/platform.h"

uint8_t *InputPos;
uint32_t InputCount;
uint8_t *UnzipWindow;
void (*WindowFlushed)(uint16_t count);
uint32_t BitBuffer;
uint16_t BitCount;
uint16_t WindowPos;
uint32_t LitLenPacked[1u << kLitRootBits];
uint32_t DistPacked[1u << kDistRootBits];

namespace {

// The stream's source and sink, for the length of one Inflate.
InflateSource Source;
InflateSink Sink;

// The window's bytes before FlushStart have gone to the sink: a stored run
// sent from the input leaves nothing of the window waiting.
uint32_t FlushStart;

// Stored runs sent to the sink from the input that the window does not hold
// yet, oldest first; each ends at window position `at`, and is put there
// (TakeHistory) before anything else writes the window or the source
// replaces the input. Runs that newer ones cover by 32 KiB are dropped, so a
// chain of stored blocks is copied once, to the sink, plus its last 32 KiB.
struct StoredRun {
  const uint8_t *end;
  uint32_t count;
  uint32_t at;
};
const uint32_t kStoredRuns = 10;       // 32 KiB of runs of kDirectRun, and one more
const uint32_t kDirectRun = 4096;      // shorter runs are staged in the window
StoredRun History[kStoredRuns];
uint32_t HistoryRuns;

const uint16_t BitMask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F,
                              0x003F, 0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF,
                              0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

// The order in which the code lengths of the code length alphabet arrive.
const uint16_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                      11, 4, 12, 3, 13, 2, 14, 1, 15};

// Literal/length symbols 257-287; 286 and 287 are invalid (extra 99).
const uint16_t LengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                                 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
const uint16_t LengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,  2, 2,
                                  3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
const uint16_t DistBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                               33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint16_t DistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

const uint32_t LitLenLookupBits = 9;
const uint32_t DistLookupBits = 6;
const uint32_t kWindow = WINDOW_SIZE;

// The word NextInputByte fills; when the input is exhausted it keeps its last
// byte, which enters the bit buffer again.  Those are not the stream's bits:
// PhantomBits counts them (they always sit at the top of the buffer), and a
// code that would consume one means the stream ended too early.
uint16_t InputWord;
uint32_t PhantomBits;

// The table sets of the block being decoded.  A run that is ended from inside
// the decoder (a write error, the user's abort) leaves them behind; the next
// stream releases them before it starts.
HuffEntry *BlockTables[2];

// The fixed codes are the same in every stream, and archives of many small
// entries are mostly fixed blocks: their table sets are built at the first
// fixed block of the process and kept, and so is their packed view until
// another block's replaces it.  They are built in BlockTables, so that a
// build ended by a failure ("not enough memory") is released as any block's
// is, and they are kept only when whole.
HuffEntry *FixedTables[2];
uint32_t FixedBits[2];
const HuffEntry *PackedFixed;  // FixedTables[0] while the packed view is theirs

void ReleaseBlockTables() {
  FreeHuffmanTable(BlockTables[0]);
  FreeHuffmanTable(BlockTables[1]);
  BlockTables[0] = BlockTables[1] = nullptr;
}

// ---- Bit input of the slow path ----

// The next input byte into the low byte of *word, as the source's refill
// contract hands it out; 0 (the word as it was) when the input has ended.
void TakeHistory();

inline int NextInputByte(uint16_t *word) {
  if (InputCount == 0) {
    if (HistoryRuns) TakeHistory();
    if (Source() == 0) return 0;
  } else {
    InputCount--;
  }
  *word = *InputPos++;
  return 8;
}

// Fetches bytes until at least n bits (n <= 16) are in the buffer, never more
// bytes than are missing.
inline void Need(uint32_t &b, uint32_t &k, uint32_t n) {
  while (k < n) {
    if (NextInputByte(&InputWord) == 0) PhantomBits += 8;
    b |= (uint32_t)(InputWord & 0xFF) << k;
    k += 8;
  }
}

// Drops n bits; false when they were not all the stream's own.
inline bool Drop(uint32_t &b, uint32_t &k, uint32_t n) {
  if (PhantomBits && n + PhantomBits > k) return false;
  b >>= n;
  k -= n;
  return true;
}

// Hands the window's waiting bytes up to its end to the sink.
void WindowFull() {
  Sink(UnzipWindow + FlushStart, (uint16_t)(kWindow - FlushStart));
  FlushStart = 0;
}

inline void PutByte(uint32_t &w, uint8_t byte) {
  UnzipWindow[w++] = byte;
  if (w == kWindow) {
    WindowFull();
    w = 0;
  }
}

// Copies n bytes into the window so that they end at position `at`.
void PutHistory(const uint8_t *end, uint32_t n, uint32_t at) {
  const uint8_t *from = end - n;
  uint32_t start = (at - n) & (kWindow - 1);
  uint32_t first = kWindow - start;
  if (first > n) first = n;
  memcpy(UnzipWindow + start, from, first);
  memcpy(UnzipWindow, from + first, n - first);
}

// Oldest first, so that a newer run's bytes land over an older one's where
// they share positions.
void TakeHistory() {
  for (uint32_t i = 0; i < HistoryRuns; i++)
    PutHistory(History[i].end, History[i].count, History[i].at);
  HistoryRuns = 0;
}

void AddHistory(const uint8_t *end, uint32_t count, uint32_t at) {
  if (count > kWindow) count = kWindow;
  // Runs before the newest 32 KiB are no one's history.
  uint32_t total = count, keep = 0;
  while (keep < HistoryRuns && total < kWindow) total += History[HistoryRuns - 1 - keep++].count;
  memmove(History, History + HistoryRuns - keep, keep * sizeof(StoredRun));
  HistoryRuns = keep;
  if (HistoryRuns == kStoredRuns) TakeHistory();
  History[HistoryRuns].end = end;
  History[HistoryRuns].count = count;
  History[HistoryRuns].at = at;
  HistoryRuns++;
}

// A stored run of `run` bytes standing in the input goes to the sink from
// there, after what the window holds waiting; returns the new position.
uint32_t SendStored(uint32_t w, uint32_t run) {
  if (w > FlushStart) Sink(UnzipWindow + FlushStart, (uint16_t)(w - FlushStart));
  const uint8_t *p = InputPos;
  for (uint32_t left = run; left;) {
    uint32_t n = left < kWindow ? left : kWindow;
    Sink(p, (uint16_t)n);
    p += n;
    left -= n;
  }
  InputPos += run;
  InputCount -= run;
  w = (w + run) & (kWindow - 1);
  FlushStart = w;
  AddHistory(InputPos, run, w);
  return w;
}

}  // namespace

// Copies `length` bytes from `distance` back, one byte at a time in increasing
// order where source and destination overlap (so a short distance repeats
// its bytes), in chunks that never cross either end of the window.
uint32_t CopyMatch(uint32_t w, uint32_t distance, uint32_t length) {
  uint32_t from = (w - distance) & (kWindow - 1);
  while (length) {
    uint32_t chunk = kWindow - (from > w ? from : w);
    if (chunk > length) chunk = length;
    uint8_t *d = UnzipWindow + w;
    const uint8_t *s = UnzipWindow + from;
    if (s + chunk <= d || d + chunk <= s) {
      memcpy(d, s, chunk);
    } else {
      for (uint32_t i = 0; i < chunk; i++) d[i] = s[i];
    }
    w += chunk;
    from = (from + chunk) & (kWindow - 1);
    length -= chunk;
    if (w == kWindow) {
      WindowFull();
      w = 0;
    }
  }
  return w;
}

namespace {

// Walks from a first-level entry through link entries to the entry of the
// code; nullptr for an invalid code.
inline const HuffEntry *SlowDecode(const HuffEntry *table, uint32_t width, uint32_t &b,
                                   uint32_t &k, bool &ranOut) {
  Need(b, k, width);
  const HuffEntry *e = table + (b & BitMask[width]);
  while (e->op > OP_LITERAL) {
    if (e->op == OP_INVALID) return nullptr;
    uint32_t more = e->op - 16u;
    if (!Drop(b, k, e->bits)) {
      ranOut = true;
      return nullptr;
    }
    Need(b, k, more);
    e = e->link + (b & BitMask[more]);
  }
  if (e->op == OP_INVALID) return nullptr;
  if (!Drop(b, k, e->bits)) {
    ranOut = true;
    return nullptr;
  }
  return e;
}

// ---- The fast path's packed tables ----
//
// Made here, where size counts more than speed: once per block.

inline bool IsLink(const HuffEntry *e) { return e->op > OP_LITERAL && e->op != OP_INVALID; }

inline uint32_t Pack(const HuffEntry *e, uint32_t length) {
  if (e->op == OP_LITERAL) return ((uint32_t)e->value << 16) | PK_LITERAL | (length << 8) | length;
  if (e->op == OP_END) return SPECIAL_END | (length << 8) | length;
  if (e->op > 13) return SPECIAL_INVALID;
  return ((uint32_t)e->value << 16) | (length << 8) | (length + e->op);
}

}  // namespace

uint32_t WalkPacked(const HuffEntry *root, uint32_t width, uint64_t bits) {
  const HuffEntry *e = root + (bits & ((1u << width) - 1));
  uint32_t used = 0;
  while (IsLink(e)) {
    used += e->bits;
    e = e->link + ((bits >> used) & ((1u << (e->op - 16)) - 1));
  }
  return Pack(e, used + e->bits);
}

namespace {

// Fills a packed root of 2^rootBits entries from a table set whose root is
// `width` bits wide: the root's entries are packed and repeated up to the
// packed width, then each link entry's repeats get the sub-table entries
// their further bits select, or a mark to walk when the code is longer.
void PackTable(uint32_t *packed, uint32_t rootBits, const HuffEntry *root, uint32_t width) {
  const uint32_t size = 1u << rootBits;
  if (!root || width > rootBits) {
    for (uint32_t i = 0; i < size; i++) packed[i] = root ? SPECIAL_LONG : SPECIAL_INVALID;
    return;
  }
  const uint32_t n = 1u << width;
  for (uint32_t i = 0; i < n; i++)
    packed[i] = IsLink(&root[i]) ? SPECIAL_LONG : Pack(&root[i], root[i].bits);
  for (uint32_t have = n; have < size; have *= 2) memcpy(packed + have, packed, have * 4);
  for (uint32_t i = 0; i < n; i++) {
    if (!IsLink(&root[i])) continue;
    uint32_t more = root[i].op - 16u, room = rootBits - width;
    if (more > room) more = room;
    for (uint32_t s = 0; s < (1u << more); s++) {
      const HuffEntry *sub = root[i].link + s;
      uint32_t length = width + sub->bits;
      uint32_t entry = (IsLink(sub) || length > rootBits) ? SPECIAL_LONG : Pack(sub, length);
      for (uint32_t at = i | (s << width); at < size; at += 1u << (width + more)) packed[at] = entry;
    }
  }
}

}  // namespace

void PackTables(const HuffEntry *tl, uint32_t bl, const HuffEntry *td, uint32_t bd) {
  PackTable(LitLenPacked, kLitRootBits, tl, bl);
  PackTable(DistPacked, kDistRootBits, td, bd);
}

// ---- Blocks ----

namespace {

int InflateCodes(const HuffEntry *tl, const HuffEntry *td, uint32_t bl, uint32_t bd) {
  if (HistoryRuns) TakeHistory();
  uint32_t b = BitBuffer, k = BitCount, w = WindowPos;
  if (!tl) return INFLATE_BAD_DATA;  // no code can be read, not even the end
  // The fast path's tables, made when it first runs; the fixed codes' stay
  // made while no other block's have replaced them.
  bool packed = tl == PackedFixed;
  for (;;) {
    if (InputCount >= kFastInput) {
      if (!packed) {
        PackTables(tl, bl, td, bd);
        packed = true;
        PackedFixed = tl == FixedTables[0] ? tl : nullptr;
      }
      FastResult r = FastCodes(tl, bl, td, bd, b, k, w);
      if (r == FAST_BAD) return INFLATE_BAD_DATA;
      if (r == FAST_END) break;
    }
    bool ranOut = false;
    const HuffEntry *e = SlowDecode(tl, bl, b, k, ranOut);
    if (!e) return INFLATE_BAD_DATA;
    if (e->op == OP_LITERAL) {
      PutByte(w, (uint8_t)e->value);
      continue;
    }
    if (e->op == OP_END) break;
    Need(b, k, e->op);
    uint32_t length = e->value + (b & BitMask[e->op]);
    if (!Drop(b, k, e->op) || !td) return INFLATE_BAD_DATA;
    e = SlowDecode(td, bd, b, k, ranOut);
    if (!e) return INFLATE_BAD_DATA;
    Need(b, k, e->op);
    uint32_t distance = e->value + (b & BitMask[e->op]);
    if (!Drop(b, k, e->op)) return INFLATE_BAD_DATA;
    w = CopyMatch(w, distance, length);
  }
  BitBuffer = b;
  BitCount = (uint16_t)k;
  WindowPos = (uint16_t)w;
  return INFLATE_OK;
}

// A stored block's bytes: LEN, its complement NLEN, then LEN bytes.  When the
// bit buffer is empty after the header, the bytes are copied in runs straight
// from the input; each run is what NextInputByte would have handed out byte
// by byte.  A long run goes to the sink from the input (SendStored).
int InflateStored() {
  uint32_t b = BitBuffer, k = BitCount, w = WindowPos;
  if (!Drop(b, k, k & 7)) return INFLATE_BAD_DATA;
  Need(b, k, 16);
  uint32_t length = b & 0xFFFF;
  if (!Drop(b, k, 16)) return INFLATE_BAD_DATA;
  Need(b, k, 16);
  if ((~b & 0xFFFF) != length) return INFLATE_BAD_DATA;
  if (!Drop(b, k, 16)) return INFLATE_BAD_DATA;
  while (length) {
    if (k == 0 && InputCount >= kDirectRun && length >= kDirectRun) {
      uint32_t run = InputCount < length ? InputCount : length;
      w = SendStored(w, run);
      length -= run;
      continue;
    }
    if (HistoryRuns) TakeHistory();
    if (k == 0 && InputCount > 0) {
      uint32_t run = InputCount;
      if (run > length) run = length;
      if (run > kWindow - w) run = kWindow - w;
      memcpy(UnzipWindow + w, InputPos, run);
      InputPos += run;
      InputCount -= run;
      w += run;
      length -= run;
      if (w == kWindow) {
        WindowFull();
        w = 0;
      }
      continue;
    }
    Need(b, k, 8);
    uint8_t byte = (uint8_t)b;
    if (!Drop(b, k, 8)) return INFLATE_BAD_DATA;
    PutByte(w, byte);
    length--;
  }
  BitBuffer = b;
  BitCount = (uint16_t)k;
  WindowPos = (uint16_t)w;
  return INFLATE_OK;
}

int DecodeWithTables(uint32_t bl, uint32_t bd) {
  int r = InflateCodes(BlockTables[0], BlockTables[1], bl, bd);
  ReleaseBlockTables();
  return r;
}

int InflateFixed() {
  if (!FixedTables[0]) {
    uint16_t lengths[288];
    uint32_t i = 0;
    for (; i < 144; i++) lengths[i] = 8;
    for (; i < 256; i++) lengths[i] = 9;
    for (; i < 280; i++) lengths[i] = 7;
    for (; i < 288; i++) lengths[i] = 8;
    uint32_t bl = 7, bd = 5;
    // The fixed lengths are a valid set: the builds fail only for memory,
    // and that report does not return here.
    BuildHuffmanTable(lengths, 288, 257, LengthBase, LengthExtra, &BlockTables[0], &bl);
    for (i = 0; i < 30; i++) lengths[i] = 5;
    // Thirty of the 32 five-bit patterns are used: an incomplete set, accepted.
    BuildHuffmanTable(lengths, 30, 0, DistBase, DistExtra, &BlockTables[1], &bd);
    FixedTables[0] = BlockTables[0];
    FixedTables[1] = BlockTables[1];
    FixedBits[0] = bl;
    FixedBits[1] = bd;
    BlockTables[0] = BlockTables[1] = nullptr;
  }
  return InflateCodes(FixedTables[0], FixedTables[1], FixedBits[0], FixedBits[1]);
}

int InflateDynamic() {
  uint32_t b = BitBuffer, k = BitCount;
  Need(b, k, 5);
  uint32_t nl = 257 + (b & 0x1F);
  if (!Drop(b, k, 5)) return INFLATE_BAD_DATA;
  Need(b, k, 5);
  uint32_t nd = 1 + (b & 0x1F);
  if (!Drop(b, k, 5)) return INFLATE_BAD_DATA;
  Need(b, k, 4);
  uint32_t nb = 4 + (b & 0x0F);
  if (!Drop(b, k, 4)) return INFLATE_BAD_DATA;
  if (nl > 286 || nd > 30) return INFLATE_BAD_DATA;

  uint16_t lengths[286 + 30];
  uint32_t j = 0;
  for (; j < nb; j++) {
    Need(b, k, 3);
    lengths[CodeLengthOrder[j]] = (uint16_t)(b & 7);
    if (!Drop(b, k, 3)) return INFLATE_BAD_DATA;
  }
  for (; j < 19; j++) lengths[CodeLengthOrder[j]] = 0;
  uint32_t bb = 7;
  int r = BuildHuffmanTable(lengths, 19, 19, nullptr, nullptr, &BlockTables[0], &bb);
  if (r != 0) {
    ReleaseBlockTables();
    return r;
  }
  const HuffEntry *codes = BlockTables[0];
  if (!codes) return INFLATE_BAD_DATA;  // no code length can be read

  uint32_t total = nl + nd, previous = 0;
  for (uint32_t i = 0; i < total;) {
    Need(b, k, bb);
    const HuffEntry *e = codes + (b & BitMask[bb]);
    // The free pattern of a one-code set is no code length at all.
    if (e->op == OP_INVALID || !Drop(b, k, e->bits)) {
      ReleaseBlockTables();
      return INFLATE_BAD_DATA;
    }
    uint32_t symbol = e->value, repeat, value;
    if (symbol < 16) {
      lengths[i++] = (uint16_t)(previous = symbol);
      continue;
    }
    if (symbol == 16) {
      Need(b, k, 2);
      repeat = 3 + (b & 3);
      if (!Drop(b, k, 2)) repeat = total + 1;
      value = previous;
    } else if (symbol == 17) {
      Need(b, k, 3);
      repeat = 3 + (b & 7);
      if (!Drop(b, k, 3)) repeat = total + 1;
      value = previous = 0;
    } else {
      Need(b, k, 7);
      repeat = 11 + (b & 0x7F);
      if (!Drop(b, k, 7)) repeat = total + 1;
      value = previous = 0;
    }
    if (i + repeat > total) {
      ReleaseBlockTables();
      return INFLATE_BAD_DATA;
    }
    while (repeat--) lengths[i++] = (uint16_t)value;
  }
  ReleaseBlockTables();
  BitBuffer = b;
  BitCount = (uint16_t)k;

  uint32_t bl = LitLenLookupBits, bd = DistLookupBits;
  r = BuildHuffmanTable(lengths, nl, 257, LengthBase, LengthExtra, &BlockTables[0], &bl);
  if (r != 0) {
    ReleaseBlockTables();
    return r;
  }
  r = BuildHuffmanTable(lengths + nl, nd, 0, DistBase, DistExtra, &BlockTables[1], &bd);
  if (r != 0) {
    ReleaseBlockTables();
    return r;
  }
  return DecodeWithTables(bl, bd);
}

int InflateBlock(uint32_t *last) {
  uint32_t b = BitBuffer, k = BitCount;
  Need(b, k, 1);
  *last = b & 1;
  if (!Drop(b, k, 1)) return INFLATE_BAD_DATA;
  Need(b, k, 2);
  uint32_t type = b & 3;
  if (!Drop(b, k, 2)) return INFLATE_BAD_DATA;
  BitBuffer = b;
  BitCount = (uint16_t)k;
  switch (type) {
    case 0:
      return InflateStored();
    case 1:
      return InflateFixed();
    case 2:
      return InflateDynamic();
    default:
      return INFLATE_BAD_CODES;
  }
}

}  // namespace

int Inflate(InflateSource source, InflateSink sink) {
  Source = source;
  Sink = sink;
  ReleaseBlockTables();
  WindowPos = 0;
  FlushStart = 0;
  HistoryRuns = 0;
  BitCount = 0;
  BitBuffer = 0;
  PhantomBits = 0;
  uint32_t last = 0;
  do {
    int r = InflateBlock(&last);
    if (r != INFLATE_OK) return r;
  } while (!last);
  Sink(UnzipWindow + FlushStart, (uint16_t)(WindowPos - FlushStart));
  if (HistoryRuns) TakeHistory();  // the window outlives the stream
  return INFLATE_OK;
}

// ---- Building the tables ----
//
// The canonical code of a set of lengths gives the shortest codes the lowest
// values; codes are generated here in that order, held bit-reversed, and each
// is stored at every table index that starts with its bits.  A sub-table is
// opened when a code is longer than the tables above it resolve; its size is
// the smallest that holds the codes that will land in it.

namespace {

// Blocks of tables given back, by the log2 of their entries, chained through
// their headers.  Every block of compressed data builds its table sets anew;
// taking the blocks of the last ones again spares an allocation and a free
// (and the system's zeroing) for each table.  Nothing relies on a fresh
// block's contents: the builder writes every entry of every table.
HuffEntry *SpareTables[17];

HuffEntry *NewTable(uint32_t bits, HuffEntry ***tail) {
  HuffEntry *block = SpareTables[bits];
  if (block)
    SpareTables[bits] = block[0].link;
  else
    block = (HuffEntry *)Plat.Alloc(((1u << bits) + 1) * (uint32_t)sizeof(HuffEntry));
  if (!block) return nullptr;
  block[0].op = (uint8_t)bits;  // block[0] is the header: size, link to the next table
  block[0].link = nullptr;
  HuffEntry *table = block + 1;
  **tail = table;
  *tail = &block[0].link;
  return table;
}

}  // namespace

int BuildHuffmanTable(const uint16_t *lengths, uint32_t n, uint32_t s, const uint16_t *base,
                      const uint16_t *extra, HuffEntry **table, uint32_t *width) {
  uint32_t count[17] = {0};
  for (uint32_t i = 0; i < n; i++) count[lengths[i]]++;
  *table = nullptr;
  if (count[0] == n) {
    *width = 0;
    return 0;
  }
  uint32_t shortest = 1, longest = 16;
  while (count[shortest] == 0) shortest++;
  while (count[longest] == 0) longest--;
  uint32_t l = *width;
  if (l < shortest) l = shortest;
  if (l > longest) l = longest;
  *width = l;

  // Symbols by length, and by value within one length.
  uint16_t sorted[288];
  uint32_t offset[17];
  offset[1] = 0;
  for (uint32_t len = 1; len < 16; len++) offset[len + 1] = offset[len] + count[len];
  uint32_t values = 0;
  for (uint32_t i = 0; i < n; i++)
    if (lengths[i]) {
      sorted[offset[lengths[i]]++] = (uint16_t)i;
      values++;
    }

  // Over-subscription: more codes of some length than patterns are left.
  int32_t spare = 1 << shortest;
  for (uint32_t len = shortest; len < longest; len++) {
    spare -= (int32_t)count[len];
    if (spare < 0) return INFLATE_BAD_CODES;
    spare <<= 1;
  }
  spare -= (int32_t)count[longest];
  if (spare < 0) return INFLATE_BAD_CODES;
  count[longest] += (uint32_t)spare;  // the missing codes become invalid entries

  HuffEntry *tables[17];  // the current table of each level
  uint32_t saved[17];     // the code that opened each level's table
  saved[0] = 0;
  HuffEntry **tail = table;
  HuffEntry *current = nullptr;
  uint32_t size = 0;  // entries of the current table
  uint32_t code = 0, next = 0;
  int32_t level = -1;
  int32_t w = -(int32_t)l;  // code bits resolved by the tables above the current one

  for (uint32_t len = shortest; len <= longest; len++) {
    for (uint32_t remaining = count[len]; remaining > 0; remaining--) {
      while ((int32_t)len > w + (int32_t)l) {
        level++;
        w += (int32_t)l;
        uint32_t limit = longest - (uint32_t)w;
        if (limit > l) limit = l;
        uint32_t j = len - (uint32_t)w;
        uint32_t f = 1u << j;
        if (f > remaining) {
          // Grow the table while the codes of the next lengths still fill it.
          f -= remaining;
          const uint32_t *c = &count[len];
          while (++j < limit) {
            f <<= 1;
            if (f <= *++c) break;
            f -= *c;
          }
        }
        size = 1u << j;
        current = NewTable(j, &tail);
        if (!current) {
          FreeHuffmanTable(*table);
          *table = nullptr;
          ReportFatal("not enough memory");
        }
        tables[level] = current;
        if (level > 0) {
          saved[level] = code;
          HuffEntry linkEntry;
          linkEntry.op = (uint8_t)(16 + j);
          linkEntry.bits = (uint8_t)l;
          linkEntry.link = current;
          tables[level - 1][code >> (w - (int32_t)l)] = linkEntry;
        }
      }
      HuffEntry entry;
      entry.bits = (uint8_t)(len - (uint32_t)w);
      entry.link = nullptr;
      if (next >= values) {
        entry.op = OP_INVALID;
      } else {
        uint32_t symbol = sorted[next++];
        if (symbol < s) {
          entry.op = symbol < 256 ? OP_LITERAL : OP_END;
          entry.value = (uint16_t)symbol;
        } else {
          entry.op = (uint8_t)extra[symbol - s];
          entry.value = base[symbol - s];
        }
      }
      uint32_t step = 1u << (len - (uint32_t)w);
      for (uint32_t i = code >> w; i < size; i += step) current[i] = entry;

      // The next code of this length, counting in bit-reversed order.
      uint32_t bit = 1u << (len - 1);
      while (code & bit) {
        code ^= bit;
        bit >>= 1;
      }
      code ^= bit;
      // Back out of the tables this code has finished.  The next code is
      // longer than the tables left resolve, so it opens a new sub-table
      // before anything is stored: `current` needs no restoring.
      while ((code & ((1u << w) - 1)) != saved[level]) {
        level--;
        w -= (int32_t)l;
      }
    }
  }
  return (spare != 0 && longest != 1) ? INFLATE_BAD_DATA : INFLATE_OK;
}

void FreeHuffmanTable(HuffEntry *table) {
  while (table) {
    HuffEntry *header = table - 1;
    HuffEntry *next = header->link;
    header->link = SpareTables[header->op];
    SpareTables[header->op] = header;
    table = next;
  }
}

// ---- Memory mode ----

namespace {

// The destination of InflateToMemory; output beyond MemoryEnd is dropped.
uint8_t *MemoryPos;
uint8_t *MemoryEnd;

// The whole input stands in InputPos and InputCount from the start.
uint32_t NoMoreInput() {
  InputCount = 0;
  return 0;
}

void CopyToMemory(const uint8_t *data, uint16_t count) {
  if (WindowFlushed) WindowFlushed(count);
  uint32_t room = (uint32_t)(MemoryEnd - MemoryPos);
  uint32_t k = count < room ? count : room;
  memcpy(MemoryPos, data, k);
  MemoryPos += k;
}

}  // namespace

int InflateToMemory(const uint8_t *source, uint32_t length, uint8_t *destination,
                    uint32_t capacity, uint32_t *produced, uint32_t *taken) {
  InputPos = (uint8_t *)source;
  InputCount = length;
  MemoryPos = destination;
  MemoryEnd = destination + capacity;
  int result = Inflate(NoMoreInput, CopyToMemory);
  if (produced) *produced = (uint32_t)(MemoryPos - destination);
  if (taken) *taken = length - InputCount;
  InputPos = MemoryPos = MemoryEnd = nullptr;
  InputCount = 0;
  return result;
}
