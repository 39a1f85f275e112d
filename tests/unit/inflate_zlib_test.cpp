// The decoder against zlib's encoder: raw streams of every level and
// strategy over varied data decode to the bytes zlib was given, taking
// exactly the stream's bytes; and deflated entries extract through the whole
// engine, with damage reported by the CRC check.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "codec/inflate.h"
#include "codec/inflate_fast.h"
#include "common/abort.h"
#include "extract/pipeline.h"
#include "platform/platform.h"
#include "startup/startup.h"
#include "tests/unit/support.h"

namespace {

// Allocates only what is missing. The window is taken once from the platform allocator and kept.
// The pipeline buffers are remade after each fixture's TearDown frees them, so calling this from
// both SetUp and Decode is harmless.
void EnsureBuffers() {
  if (!UnzipWindow) UnzipWindow = (uint8_t *)Plat.Alloc(WINDOW_ALLOC);
  if (!InputBuffer || !OutputBuffer) AllocPipelineBuffers();
}

// A raw deflate stream of `in`.  With `flushEvery`, the input is given in
// pieces of that size, each ended with `flush` (empty stored or fixed blocks
// in the middle of the stream); with `switchTo`, the level and strategy
// change halfway.
std::string Deflate(const std::string &in, int level, int strategy, size_t flushEvery = 0,
                    int flush = Z_NO_FLUSH, int switchLevel = -1, int switchStrategy = 0) {
  z_stream z{};
  // A windowBits of -15 makes zlib write a raw deflate stream with a 32 KiB window and no zlib
  // header or Adler-32 trailer, which is the form the decoder reads.
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  // Slack beyond deflateBound leaves room for what flushes and parameter changes add.
  std::string out(deflateBound(&z, in.size()) + 64 + in.size() / 64, '\0');
  // Each flush point gets 16 more bytes for its empty block. For 150000 bytes flushed every 777,
  // that is (193 + 1) * 16 = 3104 bytes.
  if (flushEvery) out.resize(out.size() + (in.size() / flushEvery + 1) * 16);
  z.next_out = (Bytef *)&out[0];
  z.avail_out = (uInt)out.size();
  // Without flushEvery the piece is the whole input, so the loop runs once and passes everything
  // with Z_FINISH.
  size_t at = 0, piece = flushEvery ? flushEvery : in.size();
  do {
    // The last piece may be short. For empty input n is 0, but the do-while still calls deflate
    // once with Z_FINISH, so an end block is written.
    size_t n = in.size() - at < piece ? in.size() - at : piece;
    // Only the piece whose start falls in [half, half + piece) switches, so deflateParams runs
    // once. For 150000 in pieces of 10000, half is 75000 and the switch comes at 80000.
    if (switchLevel >= 0 && at >= in.size() / 2 && at < in.size() / 2 + piece) {
      EXPECT_EQ(deflateParams(&z, switchLevel, switchStrategy), Z_OK);
    }
    z.next_in = (Bytef *)in.data() + at;
    z.avail_in = (uInt)n;
    at += n;
    // Only the final piece is sent with Z_FINISH; the earlier pieces end with the row's flush
    // mode.
    int r = deflate(&z, at == in.size() ? Z_FINISH : flush);
    EXPECT_TRUE(r == Z_OK || r == Z_STREAM_END || r == Z_BUF_ERROR);
  } while (at < in.size());
  // A finished stream answers a further Z_FINISH with Z_STREAM_END, which confirms that nothing is
  // left pending.
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // Trimmed to total_out so the string is exactly the stream's bytes, which Decode's taken count
  // is compared against.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The decoder's result code, the bytes it produced, and how many input bytes it consumed.
struct Decoded {
  int result;
  std::string out;
  uint32_t taken;
};

// Into a destination of exactly the expected size (one byte more would hide
// nothing: memory mode must not write past `capacity`).
Decoded Decode(const std::string &stream, size_t capacity) {
  EnsureBuffers();
  // At least one element, so data() is usable for empty input, while the real capacity, possibly
  // 0, is what InflateToMemory is told.
  std::vector<uint8_t> destination(capacity ? capacity : 1);
  uint32_t produced = 0, taken = 0;
  int r = InflateToMemory((const uint8_t *)stream.data(), (uint32_t)stream.size(),
                          destination.data(), (uint32_t)capacity, &produced, &taken);
  return {r, std::string((const char *)destination.data(), produced), taken};
}

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  // Each byte keeps the low 8 bits of a 32-bit draw.
  for (char &c : s) c = (char)random();
  return s;
}

std::string Text(size_t n, uint32_t seed) {
  static const char *words[] = {"the ", "window ", "of ", "decoder ", "archive ", "entry ",
                                "folder ", "and ", "a ", "stream\n", "block, ", "Ostrel ",
                                "bytes ", "33 ", "flush. ", "\t", "zip "};
  std::mt19937 random(seed);
  std::string s;
  while (s.size() < n) s += words[random() % (sizeof words / sizeof *words)];
  s.resize(n);
  return s;
}

// Structured binary: little-endian records with small fields, like tables
// in an executable.
std::string Binary(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string s;
  while (s.size() < n) {
    uint32_t v = random();
    // Sixteen-byte records: a running offset times four, one byte value, a word that is zero two
    // draws in three, and an address-like value.
    uint32_t rec[4] = {(uint32_t)s.size() * 4, v & 0xFF, v % 3 ? 0u : v, 0x00401000u + (v & 0xFFF)};
    s.append((const char *)rec, sizeof rec);
  }
  s.resize(n);
  return s;
}

std::string Runs(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string s;
  while (s.size() < n) s.append(1 + random() % 700, (char)(random() % 4));
  s.resize(n);
  return s;
}

// Text, binary, runs and random bytes in turn.
std::string Mixed(size_t n, uint32_t seed) {
  std::string s;
  for (uint32_t i = 0; s.size() < n; i++) {
    // Part lengths vary with i: 3000, 10919, 18838 and so on. The random part uses only a quarter
    // of its length, so incompressible stretches stay short.
    size_t part = 3000 + (i * 7919) % 20000;
    switch (i % 4) {
      case 0: s += Text(part, seed + i); break;
      case 1: s += Binary(part, seed + i); break;
      case 2: s += Runs(part, seed + i); break;
      default: s += RandomBytes(part / 4, seed + i); break;
    }
  }
  s.resize(n);
  return s;
}

struct Data {
  std::string name, bytes;
};

std::vector<Data> DataSets() {
  std::vector<Data> d = {
      {"empty", ""},
      {"1 byte", "x"},
      {"text 10000", Text(10000, 1)},
      {"binary 20000", Binary(20000, 2)},
      {"runs 50000", Runs(50000, 3)},
      {"random 5000", RandomBytes(5000, 4)},
      {"one byte value 70000", std::string(70000, 'q')},
  };
  // Sizes on both sides of 32 KiB and 64 KiB; each uses its own size as the seed.
  for (size_t n : {32767, 32768, 32769, 65535, 65536, 65537})
    d.push_back({"mixed " + std::to_string(n), Mixed(n, (uint32_t)n)});
  d.push_back({"mixed 400000", Mixed(400000, 5)});
  return d;
}

const struct {
  const char *name;
  int value;
} kStrategies[] = {{"default", Z_DEFAULT_STRATEGY}, {"filtered", Z_FILTERED},
                   {"huffman only", Z_HUFFMAN_ONLY}, {"rle", Z_RLE},
                   {"fixed", Z_FIXED}};

class ZlibStreams : public ::testing::Test {
 protected:
  void SetUp() override { EnsureBuffers(); }
  void TearDown() override { FreePipelineBuffers(); }
};

TEST_F(ZlibStreams, EveryLevelAndStrategyDecodesExactly) {
  // The whole matrix is decoded once for each value FastLoops gives, set in FastBmi2 before
  // decoding.
  for (int8_t bmi2 : FastLoops()) {
    FastBmi2 = bmi2;
    for (const Data &data : DataSets()) {
      for (auto &strategy : kStrategies) {
        for (int level = 0; level <= 9; level++) {
          // The large set at the levels that differ most, to keep the time down.
          if (data.bytes.size() > 100000 && level != 0 && level != 1 && level != 6 && level != 9)
            continue;
          SCOPED_TRACE(data.name + ", " + strategy.name + ", level " + std::to_string(level) +
                       (bmi2 ? ", BMI2 loop" : ""));
          std::string stream = Deflate(data.bytes, level, strategy.value);
          // The capacity is exactly the original size, so any write beyond it or any missing byte
          // shows.
          Decoded d = Decode(stream, data.bytes.size());
          ASSERT_EQ(d.result, 0);
          ASSERT_TRUE(d.out == data.bytes) << "output differs";
          // The decoder must stop at the final block's end and report exactly the stream's length
          // as taken.
          ASSERT_EQ(d.taken, stream.size());
        }
      }
    }
  }
}

// Flush points put empty stored blocks (sync, full) or empty fixed blocks
// (partial) inside the stream; parameter changes end one kind of block and
// start another.
TEST_F(ZlibStreams, FlushPointsAndParameterChanges) {
  std::string data = Mixed(150000, 9);
  struct {
    const char *name;
    size_t every;
    int flush, switchLevel, switchStrategy;
  } rows[] = {
      {"sync flush every 1000", 1000, Z_SYNC_FLUSH, -1, 0},
      {"full flush every 40000", 40000, Z_FULL_FLUSH, -1, 0},
      {"partial flush every 777", 777, Z_PARTIAL_FLUSH, -1, 0},
      {"block flush every 5000", 5000, Z_BLOCK, -1, 0},
      {"level 9 to stored", 10000, Z_NO_FLUSH, 0, Z_DEFAULT_STRATEGY},
      {"level 1 to level 9, huffman only", 10000, Z_NO_FLUSH, 9, Z_HUFFMAN_ONLY},
  };
  for (auto &row : rows) {
    SCOPED_TRACE(row.name);
    // The starting level follows the switch: a switch to stored starts at 9, a switch to 9 starts
    // at 1, and rows without a switch use 6.
    int level = row.switchLevel == 0 ? 9 : row.switchLevel == 9 ? 1 : 6;
    std::string stream =
        Deflate(data, level, Z_DEFAULT_STRATEGY, row.every, row.flush, row.switchLevel, row.switchStrategy);
    Decoded d = Decode(stream, data.size());
    EXPECT_EQ(d.result, 0);
    EXPECT_TRUE(d.out == data);
    EXPECT_EQ(d.taken, stream.size());
  }
}

// zlib's streams cut anywhere: bad data, and what came out is the start of
// the real output.
TEST_F(ZlibStreams, CutShortIsBadData) {
  std::mt19937 random(17);
  for (int level : {1, 6, 9}) {
    for (auto &strategy : kStrategies) {
      // The level seeds the data, so each level gets its own data, shared by all five strategies.
      std::string data = Mixed(100000, level);
      std::string stream = Deflate(data, level, strategy.value);
      for (int i = 0; i < 12; i++) {
        // The first four cuts drop the last 1 to 4 bytes; the other eight are random lengths below
        // the full one, and 0 is possible.
        size_t cut = i < 4 ? stream.size() - 1 - i : random() % stream.size();
        SCOPED_TRACE(std::string(strategy.name) + ", level " + std::to_string(level) + ", cut to " +
                     std::to_string(cut) + " of " + std::to_string(stream.size()));
        Decoded d = Decode(stream.substr(0, cut), data.size());
        // A result of 1 is what a cut stream must give; the output so far must still be a prefix
        // of the data.
        EXPECT_EQ(d.result, 1);
        EXPECT_TRUE(d.out == data.substr(0, d.out.size()));
      }
    }
  }
}

class DeflatedEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTempDir();
    image = dir + "/sfx.exe";
    out = dir + "/out";
  }
  void TearDown() override { RemoveTree(dir); }
  static TestEntry Deflated(const std::string &name, const std::string &plain, int level) {
    // Method 8 is deflate. The CRC and uncompressed size describe the plain bytes, not the stream.
    TestEntry e{name, Deflate(plain, level, Z_DEFAULT_STRATEGY), 8};
    e.crc = ReferenceCrc(plain);
    e.uncompressedSize = (int64_t)plain.size();
    return e;
  }
  std::string dir, image, out;
};

TEST_F(DeflatedEntries, ExtractThroughTheFilePipeline) {
  std::string big = Mixed(700000, 21), text = Text(30000, 22);
  std::vector<TestEntry> entries = {
      Deflated("big.bin", big, 6),
      Deflated("docs/text.txt", text, 9),
      Deflated("empty.txt", "", 6),
      Deflated("one.txt", "1", 1),
      Deflated("level0.bin", Binary(5000, 3), 0),
      {"stored.txt", "stored between deflated entries"},
  };
  WriteFile(image, BuildImageFromEntries(entries));
  RunResult r = RunImage(image, out);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.code, RUN_COMPLETED);
  // All six entries count as files, the empty one included.
  EXPECT_EQ(r.files, 6u);
  EXPECT_TRUE(r.boxes.empty()) << r.boxes[0].text;
  EXPECT_TRUE(ReadFile(out + "/big.bin") == big);
  EXPECT_EQ(ReadFile(out + "/docs/text.txt"), text);
  EXPECT_TRUE(Exists(out + "/empty.txt"));
  EXPECT_EQ(ReadFile(out + "/empty.txt"), "");
  EXPECT_EQ(ReadFile(out + "/one.txt"), "1");
  EXPECT_EQ(ReadFile(out + "/level0.bin"), Binary(5000, 3));
  EXPECT_EQ(ReadFile(out + "/stored.txt"), "stored between deflated entries");
}

TEST_F(DeflatedEntries, DamagedStreamsEndInTheCrcMessage) {
  std::string plain = Text(100000, 31);
  TestEntry flipped = Deflated("bad.txt", plain, 6);
  // One bit of the middle stream byte is flipped.
  flipped.data[flipped.data.size() / 2] ^= 0x10;
  TestEntry cut = Deflated("bad.txt", plain, 6);
  // Two thirds of the stream is kept.
  cut.data.resize(cut.data.size() * 2 / 3);
  TestEntry garbage = Deflated("bad.txt", plain, 6);
  // Random bytes of the stream's own length.
  garbage.data = RandomBytes(garbage.data.size(), 5);
  struct {
    const char *name;
    TestEntry entry;
  } rows[] = {{"a flipped bit", flipped}, {"cut short", cut}, {"random bytes", garbage}};
  for (auto &row : rows) {
    SCOPED_TRACE(row.name);
    // The output folder is cleared each row, so bad.txt holds only this row's output.
    RemoveTree(out);
    WriteFile(image, BuildImageFromEntries({row.entry, {"after.txt", "not reached"}}));
    RunResult r = RunImage(image, out);
    EXPECT_EQ(r.code, ABORT_ERROR);
    ASSERT_EQ(r.boxes.size(), 1u);
    char crcs[64];
    // The expected text uses the CRC of whatever partial bad.txt was left, so the check does not
    // depend on how much the decoder wrote.
    snprintf(crcs, sizeof crcs, "Bad CRC %08x (should be %08x)",
             ReferenceCrc(ReadFile(out + "/bad.txt")), ReferenceCrc(plain));
    EXPECT_EQ(r.boxes[0].text, "ZIP damaged: file " + WinPath(out) + "\\bad.txt: " + crcs +
                                   ".  Possible cause: file transfer error.");
    // The run stops at the damaged entry, so the entry after it is never written.
    EXPECT_FALSE(Exists(out + "/after.txt"));
  }
}

}  // namespace
