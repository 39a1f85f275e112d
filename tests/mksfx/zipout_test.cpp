// Writing archives from entries: headers, compression choices, offsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "codec/inflate.h"
#include "compress.hpp"
#include "support.hpp"
#include "zipout.hpp"

using namespace mksfx;
using namespace mksfx_test;

namespace {

// Every entry gets the same fixed DOS time and date, so tests can check that both headers carry
// them through unchanged.
Entry entry(const std::string& name, Bytes data, bool folder = false) {
  Entry e;
  e.name = name;
  e.data = std::move(data);
  e.folder = folder;
  e.dos_time = 0x6543;
  e.dos_date = 0x5A21;
  return e;
}

// Lines of the form "line number N" repeat heavily, so deflate shrinks them. The same count always
// gives the same bytes.
Bytes text(std::size_t lines) {
  Bytes b;
  for (std::size_t i = 0; i < lines; ++i) {
    const std::string line = "line number " + std::to_string(i) + "\n";
    b.insert(b.end(), line.begin(), line.end());
  }
  return b;
}

// The generator is seeded afresh on each call, so noise(a) is the first a bytes of noise(b) for
// any b of at least a. Random bytes do not shrink, so entries made of them are stored.
Bytes noise(std::size_t n) {
  std::mt19937 rng(7);
  Bytes b(n);
  for (auto& v : b) v = static_cast<std::uint8_t>(rng());
  return b;
}

// Puts `base` filler bytes (0x77) before the archive, as an image would put its stub there. The
// end record's position is shifted by the same amount, so offsets the layout counted from the
// image start can be checked when the entries are read back.
std::vector<ZipEntryView> lay_out_and_read(const ArchiveParts& parts, std::uint32_t base) {
  const LaidOutArchive zip = lay_out_archive(parts, base);
  Bytes file(base, 0x77);
  file.insert(file.end(), zip.bytes.begin(), zip.bytes.end());
  return read_entries(file, base + zip.end_record);
}

TEST(BuildArchive, HeadersForEachKindOfEntry) {
  struct Expect {
    std::uint32_t method, version, attributes;
  };
  const std::vector<Entry> entries = {entry("text.txt", text(300)), entry("noise.bin", noise(1000)),
                                      entry("empty", {}), entry("folder/", {}, true)};
  // Matched to `entries` by position. Only the deflated text needs version 20. Files get attribute
  // 0x20 and the folder gets 0x10.
  const Expect expect[] = {{8, 20, 0x20}, {0, 10, 0x20}, {0, 10, 0x20}, {0, 10, 0x10}};
  const ArchiveParts parts = build_archive(entries, 6);
  // The sum of the uncompressed sizes: the empty file and the folder add nothing.
  EXPECT_EQ(parts.total_size, text(300).size() + 1000);
  const auto read = lay_out_and_read(parts, 0x1234);
  ASSERT_EQ(read.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ZipEntryView& e = read[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.name, entries[i].name);
    EXPECT_EQ(e.method, expect[i].method);
    EXPECT_EQ(e.version_needed, expect[i].version);
    EXPECT_EQ(e.local_version, expect[i].version);
    EXPECT_EQ(e.version_made_by, 20u);
    EXPECT_EQ(e.external_attributes, expect[i].attributes);
    // OR-ing the three values checks that all of them are zero at once.
    EXPECT_EQ(e.flags | e.local_flags | e.local_extra_size, 0u);
    EXPECT_EQ(e.time, 0x6543u);
    EXPECT_EQ(e.date, 0x5A21u);
    EXPECT_EQ(e.local_crc, e.crc);
    EXPECT_EQ(e.local_compressed, e.compressed);
    EXPECT_EQ(e.local_uncompressed, e.uncompressed);
    EXPECT_EQ(e.crc, reference_crc32(entries[i].data.data(), entries[i].data.size()));
    EXPECT_EQ(contents(e), entries[i].data);
  }
  // Text compresses, noise is stored at its full 1000 bytes, and empty data has CRC 0.
  EXPECT_LT(read[0].compressed, read[0].uncompressed);
  EXPECT_EQ(read[1].compressed, 1000u);
  EXPECT_EQ(read[2].crc, 0u);
}

// The UTC time goes beside the DOS time in both headers, in the form other
// writers use (flags, then the modification time only), before any Unicode
// path field.
TEST(BuildArchive, UtcTimeInAnExtendedTimestampField) {
  Entry timed = entry("t\xE9.txt", {1});
  timed.utc_time = 0x65536F00u;
  timed.unicode_name = "t\xC3\xA9.txt";
  const auto read = lay_out_and_read(build_archive({timed, entry("plain", {2})}, 6), 0);
  // Tag "UT", a data size of 5, flag 1 (modification time only), then utc_time 0x65536F00 in
  // little-endian order: 00 6F 53 65.
  const Bytes field = {0x55, 0x54, 5, 0, 1, 0x00, 0x6F, 0x53, 0x65};
  Bytes expected = field;
  const Bytes unicode = unicode_path_field(timed.name, timed.unicode_name);
  expected.insert(expected.end(), unicode.begin(), unicode.end());
  EXPECT_EQ(read.at(0).local_extra, expected);
  EXPECT_EQ(read.at(0).central_extra, expected);
  EXPECT_EQ(contents(read.at(0)), Bytes{1});
  // An entry with neither a UTC time nor a Unicode name gets no extra field in either header.
  EXPECT_TRUE(read.at(1).local_extra.empty());
  EXPECT_TRUE(read.at(1).central_extra.empty());
  // The size estimate must not fall short of the real layout once extra fields are counted.
  EXPECT_GE(largest_archive_size(build_archive({timed}, 0)),
            lay_out_archive(build_archive({timed}, 0), 0).bytes.size());
}

TEST(BuildArchive, LevelZeroStoresEverything) {
  const auto read = lay_out_and_read(build_archive({entry("t", text(500))}, 0), 0);
  EXPECT_EQ(read.at(0).method, 0u);
  EXPECT_EQ(contents(read.at(0)), text(500));
}

// Compares compressed sizes: level 9 must not come out larger than level 1 on the same 5000 lines.
TEST(BuildArchive, HigherLevelsDoNotGrowTheData) {
  const Bytes data = text(5000);
  std::size_t fast = 0, best = 0;
  for (int level : {1, 9}) {
    const auto read = lay_out_and_read(build_archive({entry("t", data)}, level), 0);
    EXPECT_EQ(contents(read.at(0)), data);
    (level == 1 ? fast : best) = read.at(0).compressed;
  }
  EXPECT_LE(best, fast);
}

TEST(BuildArchive, NameLengthLimit) {
  // 200 bytes is the longest name accepted.
  EXPECT_NO_THROW(build_archive({entry(std::string(200, 'n'), {1})}, 6));
  EXPECT_THROW(build_archive({entry(std::string(201, 'n'), {1})}, 6), Error);
  // The "/" of a folder counts.
  EXPECT_THROW(build_archive({entry(std::string(200, 'n') + "/", {}, true)}, 6), Error);
  // An empty name is refused as well.
  EXPECT_THROW(build_archive({entry("", {1})}, 6), Error);
}

// Contents read from a file in pieces give the bytes the same contents
// held in memory give, whatever the method, across several pieces.
TEST(BuildArchive, FilesAreReadInPieces) {
  TempDir t;
  // The 600000 random bytes span several read pieces, and the noise entry is stored at level 0 and
  // level 6 alike.
  const Bytes texts = text(60000), random = noise(600000);
  write_bytes(t.file("t"), texts);
  write_bytes(t.file("r"), random);
  for (int level : {0, 6}) {
    SCOPED_TRACE(level);
    Entry from_file_t = entry("t", {}), from_file_r = entry("r", {});
    // `data` stays empty and path and size are set, so the contents can only come from the file.
    from_file_t.path = t.file("t"), from_file_t.size = texts.size();
    from_file_r.path = t.file("r"), from_file_r.size = random.size();
    const LaidOutArchive a = lay_out_archive(build_archive({from_file_t, from_file_r}, level), 0);
    const LaidOutArchive b = lay_out_archive(build_archive({entry("t", texts), entry("r", random)}, level), 0);
    // Reading from the file must give the same archive, byte for byte, as building from memory.
    EXPECT_EQ(a.bytes, b.bytes);
    const auto read = lay_out_and_read(build_archive({from_file_t, from_file_r}, level), 0);
    EXPECT_EQ(contents(read.at(0)), texts);
    EXPECT_EQ(contents(read.at(1)), random);
    EXPECT_EQ(read.at(1).method, 0u);  // did not shrink
  }
}

// Text, noise and runs in turns, so that a stream holds dynamic, stored and
// fixed blocks and pieces end in each kind.
Bytes mixed(std::size_t n) {
  Bytes b;
  std::mt19937 rng(3);
  // Turns cycle through text, noise, and a run of one repeated byte 1 to 3000 long. The fixed seed
  // 3 makes the result repeatable. The last turn overshoots n and is trimmed below.
  for (std::size_t turn = 0; b.size() < n; ++turn) {
    Bytes part = turn % 3 == 0 ? text(3000 + rng() % 4000)
                 : turn % 3 == 1 ? noise(20000 + rng() % 90000)
                                 : Bytes(1 + rng() % 3000, static_cast<std::uint8_t>(rng()));
    b.insert(b.end(), part.begin(), part.end());
  }
  b.resize(n);
  return b;
}

// The stub's own decoder over a whole entry: the stream must end exactly
// where the entry's data does.
Bytes engine_inflate(const ZipEntryView& e) {
  // One static window is reused across calls and handed to the decoder through the global
  // UnzipWindow before each run.
  static std::vector<std::uint8_t> window(WINDOW_ALLOC);
  UnzipWindow = window.data();
  // One spare byte of room: a stream that decoded to more than the header's size would then give a
  // longer result and fail the caller's comparison.
  Bytes out(e.uncompressed + 1);
  std::uint32_t produced = 0, taken = 0;
  const int r = InflateToMemory(e.data.data(), static_cast<std::uint32_t>(e.data.size()),
                                out.data(), static_cast<std::uint32_t>(out.size()), &produced, &taken);
  EXPECT_EQ(r, INFLATE_OK);
  // Every byte of the entry's data must be consumed, with none left over after the end of the
  // stream.
  EXPECT_EQ(taken, e.data.size());
  out.resize(produced);
  return out;
}

// An entry of many pieces is one stream whatever the level, read back by
// zlib and by the stub's decoder; the bytes do not depend on the threads.
TEST(BuildArchive, PiecesJoinIntoOneStreamTheSameForAnyThreads) {
  // 900000 bytes in 64 KiB pieces makes 14 pieces, so every level joins many pieces.
  const Bytes data = mixed(900000);
  for (int level = 1; level <= kMaxLevel; ++level) {
    SCOPED_TRACE(level);
    Bytes first;
    for (int threads : {1, 2, 4}) {
      ArchiveParts parts = build_archive({entry("m", data), entry("t", text(30000)), entry("e", {})}, level);
      // Threads and piece size are set after build_archive and before layout, so they only take
      // effect when the archive is laid out.
      parts.threads = threads;
      parts.piece_size = 64 * 1024;
      const LaidOutArchive zip = lay_out_archive(parts, 0);
      // The single-threaded archive is the reference that the 2- and 4-thread archives must match
      // exactly.
      if (threads == 1) {
        first = zip.bytes;
        const auto read = read_entries(zip.bytes, zip.end_record);
        // The first turn of `mixed` is text, so the entry is deflated.
        ASSERT_EQ(read.at(0).method, 8u);
        EXPECT_EQ(contents(read.at(0)), data);
        EXPECT_EQ(engine_inflate(read.at(0)), data);
        EXPECT_EQ(engine_inflate(read.at(1)), text(30000));
      } else {
        EXPECT_EQ(zip.bytes, first) << threads << " threads";
      }
    }
  }
}

// The first piece decides: noise first stores the entry (its later text is
// not compressed); text first deflates it, and later noise costs no more
// than its stored blocks' headers.
TEST(BuildArchive, TheFirstPieceDecidesTheMethod) {
  // Both halves are longer than one 64 KiB piece, so each entry's first piece holds only one kind
  // of data.
  const Bytes random = noise(200000), lines = text(20000);
  Bytes noise_first = random, text_first = lines;
  noise_first.insert(noise_first.end(), lines.begin(), lines.end());
  text_first.insert(text_first.end(), random.begin(), random.end());
  ArchiveParts parts = build_archive({entry("n", noise_first), entry("t", text_first)}, 6);
  parts.piece_size = 64 * 1024;
  const LaidOutArchive zip = lay_out_archive(parts, 0);
  const auto read = read_entries(zip.bytes, zip.end_record);
  EXPECT_EQ(read.at(0).method, 0u);
  EXPECT_EQ(contents(read.at(0)), noise_first);
  EXPECT_EQ(read.at(1).method, 8u);
  EXPECT_EQ(contents(read.at(1)), text_first);
  // The stored noise costs its own size plus block headers, and the text must have shrunk by more
  // than half of its size.
  EXPECT_LT(read.at(1).compressed, random.size() + lines.size() / 2);
}

// Joining: the final block is made non-final and an empty stored block ends
// the piece on a byte boundary; a stream that is not valid is refused.
TEST(JoinPiece, EndsOnAByteBoundaryWithAnEmptyStoredBlock) {
  const Bytes data = mixed(200000);
  for (int level : {1, 6, 12}) {
    ArchiveParts parts = build_archive({entry("d", data)}, level);
    const LaidOutArchive zip = lay_out_archive(parts, 0);
    Bytes stream = read_entries(zip.bytes, zip.end_record).at(0).data;
    Bytes joined = stream;
    // join_piece changes the stream in place.
    join_piece(joined);
    Bytes padded = joined;
    padded.resize(padded.size() + 8);
    StreamEnd end;
    // The length passed is the joined size; the eight zero bytes added after it lie beyond that
    // length.
    EXPECT_FALSE(find_stream_end(padded.data(), joined.size(), end));  // no final block now
    // A complete stream appended after the joined piece must decode as one stream yielding the
    // data twice. This holds only if the piece no longer ends the stream and stops on a byte
    // boundary.
    joined.insert(joined.end(), stream.begin(), stream.end());
    Bytes twice = data;
    twice.insert(twice.end(), data.begin(), data.end());
    EXPECT_EQ(inflate_raw(joined, twice.size()), twice);
  }
  Bytes broken = {0x07, 0x00};  // block type 3
  EXPECT_THROW(join_piece(broken), Error);
}

TEST(BuildArchive, AFileThatChangedSizeIsRefused) {
  TempDir t;
  write_bytes(t.file("f"), text(1000));
  // The gathered size is one byte short and then one byte over the real file, each with and
  // without a password.
  for (std::uint64_t gathered : {text(1000).size() - 1, text(1000).size() + 1}) {
    for (const char* password : {"", "pw"}) {
      Entry e = entry("f", {});
      e.path = t.file("f");
      e.size = gathered;
      try {
        lay_out_archive(build_archive({e}, 6, password), 0);
        // Reached only if the layout did not throw.
        ADD_FAILURE() << "accepted " << gathered;
      } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("changed while it was being read"), std::string::npos)
            << error.what();
      }
    }
  }
}

// Sizes and counts are refused from what was gathered, before any file is
// opened: these paths do not exist.
TEST(BuildArchive, LimitsAreCheckedBeforeAnythingIsRead) {
  // Returns the error text, or "accepted" when build_archive does not throw.
  const auto message = [](std::vector<Entry> entries) -> std::string {
    try {
      build_archive(std::move(entries), 6);
    } catch (const Error& e) {
      return e.what();
    }
    return "accepted";
  };
  Entry big = entry("big", {});
  big.path = "/nonexistent/big";
  // Each size fits in 32 bits, but the two together come to 4.6e9, which is past 4 GiB in total.
  big.size = 2300000000;
  std::vector<Entry> two = {big, big};
  two[1].name = "big2";
  EXPECT_NE(message(two).find("4 GiB or more when extracted"), std::string::npos);
  // 0xFFFFFFFF itself is refused for a single file, and 0xFFFFFFFE, one byte less, is accepted.
  big.size = 0xFFFFFFFF;
  EXPECT_NE(message({big}).find("big is 4 GiB or more"), std::string::npos);
  big.size = 0xFFFFFFFE;
  EXPECT_EQ(message({big}), "accepted");
  // One entry over kMaxEntries is refused, and removing it makes the list acceptable.
  std::vector<Entry> many(kMaxEntries + 1, entry("e", {}));
  EXPECT_NE(message(many).find("65536 entries: at most 65535"), std::string::npos);
  many.pop_back();
  EXPECT_EQ(message(many), "accepted");
}

// Other tools read a non-ASCII name in its UTF-8 form from the field; its
// CRC ties it to the stored name.
TEST(BuildArchive, UnicodePathFieldBesideNonAsciiNames) {
  Entry e = entry("Caf\xE9.txt", {1, 2, 3});
  e.unicode_name = "Caf\xC3\xA9.txt";
  const LaidOutArchive zip = lay_out_archive(build_archive({e, entry("plain", {4})}, 6), 0);
  const auto read = read_entries(zip.bytes, zip.end_record);
  // Tag "up", a data size of 14 (1 version byte, a 4-byte CRC and the 9 bytes of the UTF-8 name),
  // then version 1.
  const Bytes field = {0x75, 0x70, 14, 0, 1};
  // A 4-byte field header plus 5 bytes plus 9 bytes of name, 18 in all.
  ASSERT_EQ(read.at(0).local_extra_size, 4u + 5 + 9);
  // The first local header starts at offset 0. Its fixed 30 bytes are followed by the 8-byte
  // stored name, so the extra field begins at 38.
  const std::size_t local_extra = 30 + 8;
  EXPECT_TRUE(std::equal(field.begin(), field.end(), zip.bytes.begin() + local_extra));
  // The CRC is taken over the 8-byte stored name, not over the UTF-8 form.
  EXPECT_EQ(le(zip.bytes, local_extra + 5, 4), reference_crc32(reinterpret_cast<const std::uint8_t*>("Caf\xE9.txt"), 8));
  EXPECT_EQ(std::string(zip.bytes.begin() + local_extra + 9, zip.bytes.begin() + local_extra + 18),
            "Caf\xC3\xA9.txt");
  EXPECT_EQ(contents(read.at(0)), (Bytes{1, 2, 3}));
  EXPECT_EQ(read.at(1).local_extra_size, 0u);
}

TEST(LayOut, EndRecordAndOffsetsCountFromTheImageStart) {
  ArchiveParts parts = build_archive({entry("a", {1, 2}), entry("b", {3})}, 6);
  parts.comment = {'h', 'i'};
  const std::uint32_t base = 0x10000;
  const LaidOutArchive zip = lay_out_archive(parts, base);
  const std::size_t end = zip.end_record;
  // End record fields: signature, then entries on this disk at +8, total entries at +10, directory
  // size at +12, directory offset at +16 and comment length at +20.
  EXPECT_EQ(le(zip.bytes, end, 4), 0x06054b50u);
  EXPECT_EQ(le(zip.bytes, end + 8, 2), 2u);
  EXPECT_EQ(le(zip.bytes, end + 10, 2), 2u);
  // Offset plus size must land on the end record's position counted from the image start, so the
  // central directory sits directly before the end record.
  EXPECT_EQ(le(zip.bytes, end + 16, 4) + le(zip.bytes, end + 12, 4), base + end);
  EXPECT_EQ(le(zip.bytes, end + 20, 2), 2u);
  // The fixed 22-byte end record plus the 2-byte comment ends the archive.
  EXPECT_EQ(zip.bytes.size(), end + 24);
  const auto read = lay_out_and_read(parts, base);
  EXPECT_EQ(read[0].local_offset, base);
  // 30 header bytes, the 1-byte name "a" and the entry's 2 data bytes come before the second
  // header.
  EXPECT_EQ(read[1].local_offset, base + 30 + 1 + 2);
}

TEST(LayOut, CommentCanAbsorbTheFillOnlyWhileItFits) {
  ArchiveParts parts = build_archive({entry("a", {1})}, 6);
  // The comment is 511 bytes short of the 0xFFFF limit, so 511 more bytes fit and one byte beyond
  // that does not.
  parts.comment.assign(0xFFFF - 511, 'c');
  LaidOutArchive zip = lay_out_archive(parts, 0);
  EXPECT_TRUE(extend_comment(zip.bytes, zip.end_record, 511));
  EXPECT_EQ(le(zip.bytes, zip.end_record + 20, 2), 0xFFFFu);
  EXPECT_FALSE(extend_comment(zip.bytes, zip.end_record, 1));
  // A refused extension leaves the length field as it was.
  EXPECT_EQ(le(zip.bytes, zip.end_record + 20, 2), 0xFFFFu);
}

}  // namespace
