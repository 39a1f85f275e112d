// The decoder against streams written bit by bit: every way a stream can be
// refused, the boundaries of the format, and what the memory mode promises
// (bytes taken, bytes written, the window's flushes).
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "codec/inflate.h"
#include "codec/inflate_fast.h"
#include "extract/pipeline.h"
#include "platform/platform.h"
#include "startup/startup.h"
#include "tests/unit/support.h"

namespace {

// ---- Writing streams ----

// Header fields and extra bits go least significant bit first, Huffman codes
// most significant bit first; the writer keeps the two apart.
class BitWriter {
 public:
  void Put(uint32_t value, int n) {
    for (int i = 0; i < n; i++) PutBit((value >> i) & 1);
  }
  void PutCode(uint32_t code, int n) {
    for (int i = n - 1; i >= 0; i--) PutBit((code >> i) & 1);
  }
  void Align() {
    while (bits_ % 8) PutBit(0);
  }
  const std::string &Bytes() const { return bytes_; }

 private:
  void PutBit(uint32_t bit) {
    if (bits_ % 8 == 0) bytes_ += '\0';
    if (bit) bytes_.back() = (char)(bytes_.back() | (1 << (bits_ % 8)));
    bits_++;
  }
  std::string bytes_;
  size_t bits_ = 0;
};

const int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const int kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                           33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                           1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const int kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const int kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Canonical codes of a set of lengths (over-subscribed sets give nonsense
// codes, which is fine: the decoder refuses them before it reads any).
std::vector<uint32_t> CanonicalCodes(const std::vector<int> &lengths) {
  uint32_t count[17] = {0}, next[17] = {0}, code = 0;
  for (int l : lengths)
    if (l) count[l]++;
  for (int b = 1; b <= 16; b++) {
    code = (code + count[b - 1]) << 1;
    next[b] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t i = 0; i < lengths.size(); i++)
    if (lengths[i]) codes[i] = next[lengths[i]]++;
  return codes;
}

// n lengths, all 0 but the given (symbol, length) pairs.
std::vector<int> Lengths(int n, std::vector<std::pair<int, int>> set) {
  std::vector<int> v(n, 0);
  for (auto &p : set) v[p.first] = p.second;
  return v;
}

struct Token {
  enum Kind { kText, kMatch, kSymbol, kDistSymbol, kBits } kind;
  std::string text;
  int a = 0, b = 0;
};
Token Text(const std::string &s) { return {Token::kText, s}; }
Token Match(int length, int distance) { return {Token::kMatch, "", length, distance}; }
Token Symbol(int litLen) { return {Token::kSymbol, "", litLen}; }    // no extra bits
Token DistSymbol(int dist) { return {Token::kDistSymbol, "", dist}; }  // no extra bits
Token Bits(uint32_t value, int n) { return {Token::kBits, "", (int)value, n}; }

// A dynamic block's code description.  The sizes of lit and dist give HLIT
// and HDIST; clen is indexed by code length symbol; seq, when given, is the
// code length sequence as (symbol, count), else every length is sent as
// itself.
struct Dyn {
  Dyn(std::vector<int> l = {}, std::vector<int> d = {}) : lit(l), dist(d) {}
  std::vector<int> lit, dist;
  std::vector<int> clen = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5};
  int nb = 19;
  std::vector<std::pair<int, int>> seq;
};

// A stream and the output its tokens stand for.
class Stream {
 public:
  Stream &Stored(bool last, const std::string &data, bool badNlen = false) {
    w_.Put(last, 1);
    w_.Put(0, 2);
    w_.Align();
    uint32_t len = (uint32_t)data.size();
    w_.Put(len, 16);
    w_.Put((~len & 0xFFFF) ^ (badNlen ? 0x0100 : 0), 16);
    for (char c : data) w_.Put((uint8_t)c, 8);
    out_ += data;
    return *this;
  }
  Stream &Fixed(bool last, const std::vector<Token> &tokens) {
    w_.Put(last, 1);
    w_.Put(1, 2);
    std::vector<int> lit(288);
    for (int i = 0; i < 288; i++) lit[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    Emit(lit, std::vector<int>(32, 5), tokens);  // 32: codes 30 and 31 can be written
    return *this;
  }
  Stream &Dynamic(bool last, const Dyn &d, const std::vector<Token> &tokens) {
    w_.Put(last, 1);
    w_.Put(2, 2);
    w_.Put((uint32_t)d.lit.size() - 257, 5);
    w_.Put((uint32_t)d.dist.size() - 1, 5);
    w_.Put((uint32_t)d.nb - 4, 4);
    for (int j = 0; j < d.nb; j++) w_.Put((uint32_t)d.clen[kCodeLengthOrder[j]], 3);
    std::vector<uint32_t> codes = CanonicalCodes(d.clen);
    std::vector<std::pair<int, int>> seq = d.seq;
    if (seq.empty()) {
      for (int l : d.lit) seq.push_back({l, 1});
      for (int l : d.dist) seq.push_back({l, 1});
    }
    for (auto &p : seq) {
      int sym = p.first;
      if (d.clen[sym]) w_.PutCode(codes[sym], d.clen[sym]);
      if (sym == 16) w_.Put((uint32_t)p.second - 3, 2);
      if (sym == 17) w_.Put((uint32_t)p.second - 3, 3);
      if (sym == 18) w_.Put((uint32_t)p.second - 11, 7);
    }
    Emit(d.lit, d.dist, tokens);
    return *this;
  }
  Stream &Reserved(bool last) {
    w_.Put(last, 1);
    w_.Put(3, 2);
    return *this;
  }
  // Bytes after the stream's own, so that a refusal cannot come from the
  // input running out instead.
  Stream &Pad(size_t n) {
    w_.Align();
    for (size_t i = 0; i < n; i++) w_.Put(0, 8);
    return *this;
  }
  const std::string &Bytes() const { return w_.Bytes(); }
  const std::string &Output() const { return out_; }

 private:
  void Emit(const std::vector<int> &lit, const std::vector<int> &dist,
            const std::vector<Token> &tokens) {
    std::vector<uint32_t> lc = CanonicalCodes(lit), dc = CanonicalCodes(dist);
    auto sym = [&](int s) {
      if (s < (int)lit.size() && lit[s]) w_.PutCode(lc[s], lit[s]);
    };
    auto dsym = [&](int s) {
      if (s < (int)dist.size() && dist[s]) w_.PutCode(dc[s], dist[s]);
    };
    for (const Token &t : tokens) {
      switch (t.kind) {
        case Token::kText:
          for (char c : t.text) sym((uint8_t)c);
          out_ += t.text;
          break;
        case Token::kMatch: {
          int i = 28;
          while (kLengthBase[i] > t.a) i--;
          sym(257 + i);
          w_.Put((uint32_t)(t.a - kLengthBase[i]), kLengthExtra[i]);
          int d = 29;
          while (kDistBase[d] > t.b) d--;
          dsym(d);
          w_.Put((uint32_t)(t.b - kDistBase[d]), kDistExtra[d]);
          for (int k = 0; k < t.a; k++)
            out_ += (size_t)t.b <= out_.size() ? out_[out_.size() - t.b] : '?';
          break;
        }
        case Token::kSymbol:
          sym(t.a);
          break;
        case Token::kDistSymbol:
          dsym(t.a);
          break;
        case Token::kBits:
          w_.Put((uint32_t)t.a, t.b);
          break;
      }
    }
    sym(256);
  }
  BitWriter w_;
  std::string out_;
};

std::string Pattern(size_t n, uint32_t seed = 1) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = (char)(((i + seed) * 2654435761u) >> 24);
  return s;
}

// ---- Decoding ----

void EnsureBuffers() {
  // Image runs in the same process release the pipeline at their shutdown.
  if (!UnzipWindow) UnzipWindow = (uint8_t *)Plat.Alloc(WINDOW_ALLOC);
  if (!InputBuffer || !OutputBuffer) AllocPipelineBuffers();
}

std::vector<uint16_t> Flushes;
uint64_t FlushedTotal;

void RecordFlush(uint16_t count) {
  Flushes.push_back(count);
  FlushedTotal += count;
  // Far beyond any stream here: a decoder that runs on would never return.
  if (FlushedTotal > (256u << 20)) {
    fprintf(stderr, "the decoder produces output without end\n");
    abort();
  }
}

struct Decoded {
  int result = -1;
  std::string out;
  uint32_t taken = 0;
  std::vector<uint16_t> flushes;
};

Decoded Decode(const std::string &stream, uint32_t capacity = 1u << 20) {
  EnsureBuffers();
  static std::vector<uint8_t> destination;
  destination.assign(capacity + 1, 0);
  Flushes.clear();
  FlushedTotal = 0;
  WindowFlushed = RecordFlush;
  Decoded d;
  uint32_t produced = 0;
  d.result = InflateToMemory((const uint8_t *)stream.data(), (uint32_t)stream.size(),
                             destination.data(), capacity, &produced, &d.taken);
  WindowFlushed = nullptr;
  d.out.assign((const char *)destination.data(), produced);
  d.flushes = Flushes;
  return d;
}

std::string Hex(const std::string &s) {
  std::string h;
  char b[4];
  for (unsigned char c : s) {
    snprintf(b, sizeof b, "%02x", c);
    h += b;
  }
  return h;
}

// ---- The streams ----

// Literal 'A' and end of block, one bit each; no distance code.
Dyn LiteralsOnly(int nd = 1) { return {Lengths(257, {{'A', 1}, {256, 1}}), std::vector<int>(nd, 0)}; }

struct Case {
  std::string name;
  Stream stream;
  int result;
};

std::vector<Case> Cases() {
  std::vector<Case> c;

  // --- Well-formed ---
  c.push_back({"fixed: literals and overlapping matches",
               Stream().Fixed(true, {Text("abc"), Match(3, 3), Text("-"), Match(10, 1), Match(5, 8)}),
               0});
  {
    // Every length code with its smallest and largest extra, and every
    // distance code with its smallest and largest extra, in one block that
    // also crosses a window flush.
    std::vector<Token> t = {Text(Pattern(600, 7))};
    for (int len = 3; len <= 258; len++) t.push_back(Match(len, 1 + (len * 37) % 590));
    for (int d = 0; d < 30; d++) {
      t.push_back(Match(3, kDistBase[d]));
      t.push_back(Match(4, kDistBase[d] + (1 << kDistExtra[d]) - 1));
    }
    c.push_back({"fixed: every length and distance code", Stream().Fixed(true, t), 0});
  }
  c.push_back({"stored block of length 0, then more blocks",
               Stream().Stored(false, "").Fixed(false, {Text("A")}).Stored(true, ""), 0});
  c.push_back({"stored block after a fixed one starts at the next byte",
               Stream().Fixed(false, {Text("ab")}).Stored(false, "cd").Fixed(true, {Match(4, 4)}),
               0});
  c.push_back({"stored block of 65535 bytes", Stream().Stored(true, Pattern(65535)), 0});
  c.push_back({"length 258 at distance 1 repeats the last byte",
               Stream().Fixed(true, {Text("A"), Match(258, 1)}), 0});
  c.push_back({"distance 32768 copies the byte written 32768 bytes earlier",
               Stream()
                   .Stored(false, Pattern(32768, 3))
                   .Fixed(true, {Match(10, 32768), Text("z"), Match(258, 32768)}),
               0});
  {
    // Matches that may be copied a word at a time, each followed by one that
    // reads the window's oldest bytes just past it (distance 32768 - j
    // starts j bytes ahead, up to 31, as far as a copy may run): a copy may
    // run past its end only if it puts those bytes back.  Then sources ahead
    // of the destination, overlapping it and not.
    std::vector<Token> t = {Text(Pattern(3000, 5))};
    int j = 0;
    for (int length : {3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100, 258})
      for (int distance : {1, 2, 7, 8, 9, 300, 2999}) {
        t.push_back(Match(length, distance));
        t.push_back(Match(4 + j % 5, 32768 - j % 32));
        j++;
      }
    for (int distance : {32768 - 7, 32768 - 8, 32768 - 10, 32768 - 300})
      t.push_back(Match(258, distance));
    c.push_back({"word copies keep the window's oldest bytes",
                 Stream().Stored(false, Pattern(32768, 9)).Fixed(true, t), 0});
  }
  c.push_back({"empty stream (fixed block with only the end code)", Stream().Fixed(true, {}), 0});
  {
    // 286 and 30 codes, the most the format allows; the last of each used.
    Dyn d{Lengths(286, {{'A', 1}, {256, 2}, {285, 2}}), Lengths(30, {{0, 1}, {29, 1}})};
    c.push_back({"dynamic: 286 literal/length and 30 distance codes",
                 Stream().Dynamic(true, d, {Text("A"), Match(258, 1)}), 0});
  }
  {
    // Code lengths 1 to 15: the long codes go through sub-tables.
    Dyn d;
    d.lit = std::vector<int>(259, 0);
    for (int i = 0; i < 14; i++) d.lit['a' + i] = i + 1;
    d.lit[256] = d.lit[258] = 15;  // end of block, length 4
    d.dist = std::vector<int>(16, 0);
    for (int i = 0; i < 14; i++) d.dist[i] = i + 1;
    d.dist[14] = d.dist[15] = 15;
    std::string text;
    for (int i = 0; i < 300; i++) text += (char)('a' + (i * i + 3 * i) % 14);
    std::vector<Token> t = {Text(text)};
    for (int dist : {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256, 129, 193})
      t.push_back(Match(4, dist));
    t.push_back(Text("nnmma"));
    c.push_back({"dynamic: codes of up to 15 bits", Stream().Dynamic(true, d, t), 0});
  }
  {
    // Code lengths 0..12 for symbols 0..253, 2 for 253..256 and for the four
    // distance codes: each repeat ends exactly at nl + nd.
    Dyn d17 = LiteralsOnly(3);
    d17.seq = {{18, 65}, {1, 1}, {18, 138}, {18, 52}, {1, 1}, {17, 3}};
    c.push_back({"dynamic: repeat 17 ends exactly at nl + nd",
                 Stream().Dynamic(true, d17, {Text("AA")}), 0});
    Dyn d18 = LiteralsOnly(11);
    d18.seq = {{18, 65}, {1, 1}, {18, 138}, {18, 52}, {1, 1}, {18, 11}};
    c.push_back({"dynamic: repeat 18 ends exactly at nl + nd",
                 Stream().Dynamic(true, d18, {Text("AA")}), 0});
    Dyn d16{Lengths(257, {{253, 2}, {254, 2}, {255, 2}, {256, 2}}), {2, 2, 2, 2}};
    d16.seq = {{18, 138}, {18, 115}, {2, 1}, {16, 3}, {2, 1}, {16, 3}};
    c.push_back({"dynamic: repeat 16 ends exactly at nl + nd",
                 Stream().Dynamic(true, d16, {Text("\xfd\xfe\xff\xfd")}), 0});
  }
  {
    // The first block's last code length is 1; the second block starts with
    // repeat 16, which must repeat 0 (giving symbols 0-2 a length would
    // over-subscribe the set).
    Dyn first{Lengths(258, {{'A', 1}, {256, 2}, {257, 2}}), {1}};
    Dyn second = LiteralsOnly();
    second.seq = {{16, 3}, {18, 62}, {1, 1}, {18, 138}, {18, 52}, {1, 1}, {0, 1}};
    c.push_back({"dynamic: single 1-bit distance code; repeat 16 first repeats 0",
                 Stream()
                     .Dynamic(false, first, {Text("A"), Match(3, 1)})
                     .Dynamic(true, second, {Text("AAA")}),
                 0});
  }
  c.push_back({"dynamic: no distance codes, literals only",
               Stream().Dynamic(true, LiteralsOnly(30), {Text("AAAAA")}), 0});
  c.push_back({"dynamic: a single 1-bit literal/length code (the end code)",
               Stream().Dynamic(true, {Lengths(257, {{256, 1}}), {0}}, {}), 0});
  c.push_back({"blocks of every type in one stream",
               Stream()
                   .Dynamic(false, LiteralsOnly(), {Text("AAA")})
                   .Stored(false, "stored")
                   .Fixed(false, {Match(6, 6), Text("!")})
                   .Dynamic(true, {Lengths(258, {{'A', 1}, {256, 2}, {257, 2}}), {1}},
                            {Text("A"), Match(3, 1)}),
               0});

  // --- Refused ---
  c.push_back({"stored: NLEN not the complement of LEN",
               Stream().Stored(true, "hello", /*badNlen=*/true), 1});
  c.push_back({"block type 3 after a good block",
               Stream().Fixed(false, {Text("ok")}).Reserved(true).Pad(4), 2});
  c.push_back({"fixed: literal/length code 286", Stream().Fixed(true, {Symbol(286)}).Pad(4), 1});
  c.push_back({"fixed: literal/length code 287", Stream().Fixed(true, {Symbol(287)}).Pad(4), 1});
  c.push_back({"fixed: distance code 30",
               Stream().Fixed(true, {Text("x"), Symbol(257), DistSymbol(30)}).Pad(4), 1});
  c.push_back({"fixed: distance code 31",
               Stream().Fixed(true, {Text("x"), Symbol(257), DistSymbol(31)}).Pad(4), 1});
  // Each of these would decode to "A" if the count were not checked.
  for (int nl : {287, 288}) {
    Dyn d{Lengths(nl, {{'A', 1}, {256, 1}}), {0}};
    c.push_back({"dynamic: HLIT gives " + std::to_string(nl) + " codes",
                 Stream().Dynamic(true, d, {Text("A")}).Pad(4), 1});
  }
  for (int nd : {31, 32}) {
    Dyn d = LiteralsOnly(nd);
    c.push_back({"dynamic: HDIST gives " + std::to_string(nd) + " codes",
                 Stream().Dynamic(true, d, {Text("A")}).Pad(4), 1});
  }
  {
    Dyn d17 = LiteralsOnly(3);
    d17.seq = {{18, 65}, {1, 1}, {18, 138}, {18, 52}, {1, 1}, {17, 4}};
    c.push_back({"dynamic: repeat 17 one past nl + nd", Stream().Dynamic(true, d17, {}).Pad(4), 1});
    Dyn d18 = LiteralsOnly(11);
    d18.seq = {{18, 65}, {1, 1}, {18, 138}, {18, 52}, {1, 1}, {18, 12}};
    c.push_back({"dynamic: repeat 18 one past nl + nd", Stream().Dynamic(true, d18, {}).Pad(4), 1});
    Dyn d16{Lengths(257, {{253, 2}, {254, 2}, {255, 2}, {256, 2}}), {2, 2, 2}};
    d16.seq = {{18, 138}, {18, 115}, {2, 1}, {16, 3}, {2, 1}, {16, 3}};
    c.push_back({"dynamic: repeat 16 one past nl + nd", Stream().Dynamic(true, d16, {}).Pad(4), 1});
  }
  {
    Dyn one{Lengths(258, {{'A', 1}, {256, 2}, {257, 2}}), {1}};
    c.push_back({"dynamic: the free pattern of a single 1-bit distance code",
                 Stream().Dynamic(true, one, {Text("A"), Symbol(257), Bits(1, 1)}).Pad(4), 1});
    c.push_back({"dynamic: the free pattern of a single 1-bit literal/length code",
                 Stream().Dynamic(true, {Lengths(257, {{256, 1}}), {0}}, {Bits(1, 1)}).Pad(4), 1});
    Dyn none{Lengths(258, {{'A', 1}, {256, 2}, {257, 2}}), {0}};
    c.push_back({"dynamic: a length code with no distance codes",
                 Stream().Dynamic(true, none, {Text("A"), Symbol(257), Bits(0, 8)}).Pad(4), 1});
    c.push_back({"dynamic: no literal/length codes",
                 Stream().Dynamic(true, {std::vector<int>(257, 0), {1}}, {}).Pad(4), 1});
    Dyn noClen = LiteralsOnly();
    noClen.clen = std::vector<int>(19, 0);
    noClen.nb = 4;
    c.push_back({"dynamic: no code length codes", Stream().Dynamic(true, noClen, {}).Pad(4), 1});
  }
  {
    // Sets that would decode "A" followed by a match if they were taken as
    // they come.
    std::vector<Token> t = {Text("A"), Match(3, 1)};
    Dyn lit{Lengths(258, {{'A', 1}, {256, 2}}), {1}};
    c.push_back({"dynamic: incomplete literal/length set", Stream().Dynamic(true, lit, {Text("A")}), 1});
    Dyn dist{Lengths(258, {{'A', 1}, {256, 2}, {257, 2}}), {1, 2}};
    c.push_back({"dynamic: incomplete distance set", Stream().Dynamic(true, dist, t), 1});
    Dyn dist2{Lengths(258, {{'A', 1}, {256, 2}, {257, 2}}), {2}};
    c.push_back({"dynamic: single 2-bit distance code", Stream().Dynamic(true, dist2, t), 1});
    Dyn clen = LiteralsOnly();
    clen.clen = Lengths(19, {{0, 2}, {1, 2}, {18, 2}});
    clen.seq = {{18, 65}, {1, 1}, {18, 138}, {18, 52}, {1, 1}, {0, 1}};
    c.push_back({"dynamic: incomplete code length set", Stream().Dynamic(true, clen, {Text("A")}), 1});

    Dyn litOver{Lengths(258, {{'A', 1}, {'B', 1}, {256, 1}}), {1}};
    c.push_back({"dynamic: over-subscribed literal/length set",
                 Stream().Dynamic(true, litOver, {Text("A")}).Pad(4), 2});
    Dyn distOver{Lengths(258, {{'A', 1}, {256, 2}, {257, 2}}), {1, 1, 1}};
    c.push_back({"dynamic: over-subscribed distance set",
                 Stream().Dynamic(true, distOver, t).Pad(4), 2});
    Dyn clenOver = LiteralsOnly();
    clenOver.clen = Lengths(19, {{0, 1}, {1, 1}, {18, 1}});
    c.push_back({"dynamic: over-subscribed code length set",
                 Stream().Dynamic(true, clenOver, {Text("A")}).Pad(4), 2});
  }
  return c;
}

class InflateTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureBuffers(); }
  void TearDown() override { FreePipelineBuffers(); }
};

TEST_F(InflateTest, CraftedStreamsGiveTheirResultAndOutput) {
  for (int8_t bmi2 : FastLoops()) {
    FastBmi2 = bmi2;
    for (const Case &c : Cases()) {
      SCOPED_TRACE(c.name + (bmi2 ? " (BMI2 loop): " : ": ") +
                   Hex(c.stream.Bytes().substr(0, 64)));
      const std::string &bytes = c.stream.Bytes();
      Decoded d = Decode(bytes);
      EXPECT_EQ(d.result, c.result);
      if (c.result == 0) {
        EXPECT_EQ(d.out, c.stream.Output());
        EXPECT_EQ(d.taken, bytes.size()) << "bytes taken";
        // Never more than a window at a time, the rest once at its end.
        ASSERT_FALSE(d.flushes.empty());
        for (uint16_t f : d.flushes) EXPECT_LE(f, 32768u);
        EXPECT_LT(d.flushes.back(), 32768u);
      } else {
        // A refused stream passes on nothing since its last full window.
        EXPECT_EQ(d.out, "");
        for (uint16_t f : d.flushes) EXPECT_EQ(f, 32768u);
      }
      // Bytes after the stream change nothing.  They also let the decoder take
      // its path for input with plenty ahead, which the short streams above
      // never reach.
      Decoded padded = Decode(bytes + Pattern(16, 99));
      EXPECT_EQ(padded.result, c.result) << "with bytes after the stream";
      EXPECT_EQ(padded.out, c.result == 0 ? c.stream.Output() : "")
          << "with bytes after the stream";
    }
  }
}

// Every stream above cut short: the decoder must notice that the bits it
// would need are not there, and stop with bad data, whatever the replicated
// last byte would have decoded to.
TEST_F(InflateTest, StreamsCutShortAreBadDataAndEnd) {
  for (const Case &c : Cases()) {
    if (c.result != 0) continue;
    SCOPED_TRACE(c.name);
    const std::string &bytes = c.stream.Bytes();
    std::vector<size_t> cuts;
    for (size_t n = 0; n < bytes.size(); n++)
      if (bytes.size() <= 400 || n < 100 || n + 100 >= bytes.size() || n % 997 == 0)
        cuts.push_back(n);
    for (size_t n : cuts) {
      Decoded d = Decode(bytes.substr(0, n));
      EXPECT_EQ(d.result, 1) << "cut to " << n << " of " << bytes.size();
      EXPECT_EQ(d.out, c.stream.Output().substr(0, d.out.size())) << "cut to " << n;
      if (d.result != 1) break;
    }
  }
}

TEST_F(InflateTest, WindowFlushesAtEachFullWindowAndOnceAtTheEnd) {
  std::vector<Token> to32767 = {Text("x")};
  for (int i = 0; i < 127; i++) to32767.push_back(Match(258, 1));
  std::vector<Token> exact = to32767, across = to32767;
  exact.push_back(Text("y"));      // 32768
  across.push_back(Match(101, 1));  // crosses the end of the window: 32868
  struct {
    const char *name;
    Stream stream;
    std::vector<uint16_t> flushes;
  } rows[] = {
      {"32768 bytes from codes", Stream().Fixed(true, exact), {32768, 0}},
      {"32768 stored bytes", Stream().Stored(true, Pattern(32768)), {32768, 0}},
      {"a copy across the end of the window", Stream().Fixed(true, across), {32768, 100}},
      // Long stored runs go out from the input as they stand there, at
      // most a window at a time, after what the window holds.
      {"65536 bytes in two stored blocks",
       Stream().Stored(false, Pattern(40000)).Stored(true, Pattern(25536)), {32768, 7232, 25536, 0}},
      {"a stored run between codes",
       Stream().Fixed(false, {Text("ab")}).Stored(false, Pattern(5000)).Fixed(true, {Match(3, 5001)}),
       {2, 5000, 3}},
      {"a match into the stored runs before",
       Stream().Stored(false, Pattern(20000, 1)).Stored(false, Pattern(20000, 2))
           .Fixed(true, {Match(258, 32768)}),
       {20000, 20000, 258}},
      {"3 bytes", Stream().Fixed(true, {Text("abc")}), {3}},
      {"nothing", Stream().Stored(true, ""), {0}},
  };
  for (auto &row : rows) {
    SCOPED_TRACE(row.name);
    Decoded d = Decode(row.stream.Bytes());
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.flushes, row.flushes);
    EXPECT_EQ(d.out, row.stream.Output());
  }
}

// The window is not cleared between streams: a distance that reaches before
// the start of the stream copies what the last stream left there.
TEST_F(InflateTest, DistanceBeforeTheStreamStartCopiesTheEarlierWindow) {
  std::string earlier = Pattern(32768, 11);
  ASSERT_EQ(Decode(Stream().Stored(true, earlier).Bytes()).result, 0);
  Decoded d = Decode(Stream().Fixed(true, {Match(6, 3), Match(5, 32768)}).Bytes());
  EXPECT_EQ(d.result, 0);
  // From the last three bytes of the window, then over the ones just
  // written; then the earlier stream's bytes at the positions being written.
  std::string tail = earlier.substr(32765, 3);
  EXPECT_EQ(Hex(d.out), Hex(tail + tail + earlier.substr(6, 5)));
}

TEST_F(InflateTest, MemoryModeNeverWritesPastItsDestination) {
  std::vector<Token> t = {Text(Pattern(300, 5))};
  for (int i = 0; i < 154; i++) t.push_back(Match(258, 1 + i));
  Stream s = Stream().Fixed(true, t);
  const std::string &full = s.Output();
  ASSERT_GT(full.size(), 40000u);
  EnsureBuffers();
  for (uint32_t capacity : {0u, 1u, 100u, 32767u, 32768u, 32769u, 40000u, 1u << 16}) {
    SCOPED_TRACE(capacity);
    std::vector<uint8_t> destination(capacity + 64, 0xA5);
    uint32_t produced = 12345, taken = 0;
    int result = InflateToMemory((const uint8_t *)s.Bytes().data(), (uint32_t)s.Bytes().size(),
                                 destination.data(), capacity, &produced, &taken);
    EXPECT_EQ(result, 0);
    uint32_t expected = capacity < full.size() ? capacity : (uint32_t)full.size();
    EXPECT_EQ(produced, expected);
    EXPECT_EQ(taken, s.Bytes().size());
    EXPECT_EQ(memcmp(destination.data(), full.data(), expected), 0);
    for (size_t i = expected; i < destination.size(); i++)
      if (destination[i] != 0xA5) {
        ADD_FAILURE() << "byte " << i << " written";
        break;
      }
  }
}

TEST(BuildHuffmanTable, ResultsAndWidths) {
  struct {
    const char *name;
    std::vector<uint16_t> lengths;
    uint32_t requested;
    int result;
    uint32_t width;
  } rows[] = {
      {"no codes at all", {0, 0, 0, 0}, 7, 0, 0},
      {"complete, width lowered to the longest", {1, 2, 3, 3}, 7, 0, 3},
      {"complete, width raised to the shortest", {3, 3, 3, 3, 3, 3, 3, 3}, 1, 0, 3},
      {"complete, width as asked", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16},
       9, 0, 9},
      {"a single 1-bit code counts as complete", {0, 1, 0}, 7, 0, 1},
      {"a single 2-bit code is incomplete", {0, 2}, 7, 1, 2},
      {"incomplete", {1, 2, 0}, 7, 1, 2},
      {"over-subscribed at the shortest length", {1, 1, 1}, 7, 2, 1},
      {"over-subscribed at a longer length", {1, 2, 2, 2}, 7, 2, 2},
  };
  for (auto &row : rows) {
    SCOPED_TRACE(row.name);
    HuffEntry *table = nullptr;
    uint32_t width = row.requested;
    uint32_t n = (uint32_t)row.lengths.size();
    EXPECT_EQ(BuildHuffmanTable(row.lengths.data(), n, n, nullptr, nullptr, &table, &width),
              row.result);
    if (row.result != 2) {
      EXPECT_EQ(width, row.width);
    }
    FreeHuffmanTable(table);
  }
  const uint16_t none[3] = {0, 0, 0};
  HuffEntry stale, *table = &stale;
  uint32_t width = 9;
  EXPECT_EQ(BuildHuffmanTable(none, 3, 3, nullptr, nullptr, &table, &width), 0);
  EXPECT_EQ(table, nullptr) << "no codes, no table";
  FreeHuffmanTable(nullptr);
}

// The table is indexed by the code's bits in the order they arrive, codes
// shorter than the table fill every index that starts with them, and
// symbols from s on take their op and value from the lists.
TEST(BuildHuffmanTable, EntriesOfASmallSet) {
  // Symbol 1: "0"; 0: "10"; 2: "110"; 3: "111" (first bit leftmost).
  const uint16_t lengths[4] = {2, 1, 3, 3};
  const uint16_t base[2] = {300, 7}, extra[2] = {5, 0};
  HuffEntry *t = nullptr;
  uint32_t width = 3;
  ASSERT_EQ(BuildHuffmanTable(lengths, 4, 2, base, extra, &t, &width), 0);
  ASSERT_EQ(width, 3u);
  for (int i : {0, 2, 4, 6}) {
    EXPECT_EQ(t[i].op, OP_LITERAL);
    EXPECT_EQ(t[i].bits, 1);
    EXPECT_EQ(t[i].value, 1);
  }
  for (int i : {1, 5}) {
    EXPECT_EQ(t[i].op, OP_LITERAL);
    EXPECT_EQ(t[i].bits, 2);
    EXPECT_EQ(t[i].value, 0);
  }
  EXPECT_EQ(t[3].op, 5);
  EXPECT_EQ(t[3].bits, 3);
  EXPECT_EQ(t[3].value, 300);
  EXPECT_EQ(t[7].op, 0);
  EXPECT_EQ(t[7].value, 7);
  FreeHuffmanTable(t);

  // A single 1-bit code: its other pattern is invalid.
  const uint16_t one[2] = {0, 1};
  width = 7;
  ASSERT_EQ(BuildHuffmanTable(one, 2, 2, nullptr, nullptr, &t, &width), 0);
  EXPECT_EQ(t[0].op, OP_LITERAL);
  EXPECT_EQ(t[0].value, 1);
  EXPECT_EQ(t[1].op, OP_INVALID);
  FreeHuffmanTable(t);
}

// Table blocks are taken again from earlier table sets, unzeroed: a table
// must not depend on what its block held.  Many sets of the same lengths are
// held at once, so that most blocks are fresh ones, filled with a pattern
// that is no valid entry; each must equal the first.
void *PatternedAlloc(uint32_t size) {
  void *p = malloc(size);
  if (p) memset(p, 0xA5, size);
  return p;
}

// Every entry of `a` is one the builder makes, and `b` has the same.
bool SameTables(const HuffEntry *a, const HuffEntry *b, uint32_t entries) {
  for (uint32_t i = 0; i < entries; i++) {
    uint8_t op = a[i].op;
    bool link = op > OP_LITERAL && op <= 32;
    if (!(op <= 13 || op == OP_END || op == OP_LITERAL || link || op == OP_INVALID)) return false;
    if (a[i].bits < 1 || a[i].bits > 16) return false;
    if (op != b[i].op || a[i].bits != b[i].bits) return false;
    if (link ? !SameTables(a[i].link, b[i].link, 1u << (op - 16))
             : op != OP_INVALID && a[i].value != b[i].value)
      return false;
  }
  return true;
}

TEST(BuildHuffmanTable, NoTableDependsOnWhatItsBlockHeld) {
  // Lengths 1 to 7, then one of 9, two of 10, eight of 12 and 40 of 15: a
  // 9-bit root with sub-tables of 2, 8 and 64 entries, the last with invalid
  // entries (24 codes of 15 bits are missing).
  std::vector<uint16_t> lengths = {1, 2, 3, 4, 5, 6, 7, 9, 10, 10};
  lengths.insert(lengths.end(), 8, 12);
  lengths.insert(lengths.end(), 40, 15);
  const uint32_t n = (uint32_t)lengths.size();
  auto alloc = Plat.Alloc;
  Plat.Alloc = PatternedAlloc;
  std::vector<HuffEntry *> sets;
  for (int i = 0; i < 40; i++) {
    HuffEntry *t = nullptr;
    uint32_t width = 9;
    int r = BuildHuffmanTable(lengths.data(), n, n, nullptr, nullptr, &t, &width);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(width, 9u);
    sets.push_back(t);
    EXPECT_TRUE(SameTables(t, sets[0], 1u << width)) << "set " << i;
  }
  for (HuffEntry *t : sets) FreeHuffmanTable(t);
  Plat.Alloc = alloc;
}

}  // namespace
