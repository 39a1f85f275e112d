// Reading existing archives for --zip: rebasing, the fix for streamed
// entries, data around the archive, refusals, and archives from other tools.
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <functional>
#include <map>

#include "support.hpp"
#include "zipin.hpp"

using namespace mksfx;
using namespace mksfx_test;

namespace {

void put(Bytes& b, std::uint64_t v, int size) {
  for (int i = 0; i < size; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A ZIP writer of the test's own, to make archives the way streaming writers
// do: bit 3 set, zeros in the local header, a data descriptor after the data.
struct RawEntry {
  std::string name;
  Bytes data;
  bool streamed = false;
  bool descriptor_signature = true;
  bool deflate = false;
  std::uint16_t extra_flags = 0;  // such as bit 11, UTF-8 names
  std::string password = "";  // encrypted with the traditional cipher when set
  std::uint16_t method = 0xFFFF;  // stored or deflated unless set
  Bytes extra = {};               // in both headers
};

struct RawZip {
  Bytes prefix;                   // data in front of the archive
  bool offsets_count_prefix = false;
  Bytes comment;
  Bytes junk;                     // after the end record
};

Bytes deflated(const Bytes& data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes make_zip(const std::vector<RawEntry>& entries, const RawZip& how = {}) {
  Bytes out = how.prefix, central;
  const std::size_t base = how.offsets_count_prefix ? 0 : how.prefix.size();
  for (const RawEntry& e : entries) {
    Bytes body = e.deflate ? deflated(e.data) : e.data;
    const std::uint32_t crc = reference_crc32(e.data.data(), e.data.size());
    std::uint16_t flags = static_cast<std::uint16_t>((e.streamed ? 8 : 0) | e.extra_flags);
    const std::uint16_t method = e.method != 0xFFFF ? e.method : e.deflate ? 8 : 0;
    if (!e.password.empty()) {
      flags |= 1;
      const std::uint8_t random[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
      body = encrypt_payload(body, e.password, check_byte(flags, crc, 0xB3C0), random);
    }
    const std::size_t offset = out.size() - base;
    put(out, 0x04034b50, 4);
    put(out, 20, 2);
    put(out, flags, 2);
    put(out, method, 2);
    put(out, 0x21A5B3C0, 4);  // time and date
    put(out, e.streamed ? 0 : crc, 4);
    put(out, e.streamed ? 0 : body.size(), 4);
    put(out, e.streamed ? 0 : e.data.size(), 4);
    put(out, e.name.size(), 2);
    put(out, e.extra.size(), 2);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), e.extra.begin(), e.extra.end());
    out.insert(out.end(), body.begin(), body.end());
    if (e.streamed) {
      if (e.descriptor_signature) put(out, 0x08074b50, 4);
      put(out, crc, 4);
      put(out, body.size(), 4);
      put(out, e.data.size(), 4);
    }
    put(central, 0x02014b50, 4);
    put(central, 0x031E, 2);
    put(central, 20, 2);
    put(central, flags, 2);
    put(central, method, 2);
    put(central, 0x21A5B3C0, 4);
    put(central, crc, 4);
    put(central, body.size(), 4);
    put(central, e.data.size(), 4);
    put(central, e.name.size(), 2);
    put(central, e.extra.size(), 2);
    put(central, 0, 4);
    put(central, 0, 2);
    put(central, 0x81A40000, 4);
    put(central, offset, 4);
    central.insert(central.end(), e.name.begin(), e.name.end());
    central.insert(central.end(), e.extra.begin(), e.extra.end());
  }
  const std::size_t central_at = out.size() - base;
  out.insert(out.end(), central.begin(), central.end());
  put(out, 0x06054b50, 4);
  put(out, 0, 4);
  put(out, entries.size(), 2);
  put(out, entries.size(), 2);
  put(out, central.size(), 4);
  put(out, central_at, 4);
  put(out, how.comment.size(), 2);
  out.insert(out.end(), how.comment.begin(), how.comment.end());
  out.insert(out.end(), how.junk.begin(), how.junk.end());
  return out;
}

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The archive as it sits at `base` in an image, preceded by filler.
struct Placed {
  Bytes file;
  std::size_t end_record;
};

Placed place(const ArchiveParts& parts, std::uint32_t base) {
  const LaidOutArchive zip = lay_out_archive(parts, base);
  Placed p{Bytes(base, 0xCC), base + zip.end_record};
  p.file.insert(p.file.end(), zip.bytes.begin(), zip.bytes.end());
  return p;
}

const std::vector<RawEntry> kMixed = {
    {"plain.txt", bytes_of("plain, not streamed"), false, true, false},
    {"with-sig.txt", bytes_of(std::string(300, 'a') + "streamed, descriptor with signature"), true,
     true, true},
    {"no-sig.bin", bytes_of("streamed, descriptor without signature"), true, false, false},
    {"empty-streamed", {}, true, true, true},
};

// In a code page, ASCII names leave the records as they were but for the
// sizes; in UTF-8 they would gain the mark.
TEST(ReadZip, StreamedEntriesGetTheirSizesInTheLocalHeader) {
  const Bytes zip = make_zip(kMixed);
  const ArchiveParts parts = read_zip(zip, names_in_page(1252));
  EXPECT_EQ(parts.total_size, 19u + 335u + 38u);
  const Placed placed = place(parts, 0x3000);
  const auto read = read_entries(placed.file, placed.end_record);
  ASSERT_EQ(read.size(), kMixed.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(read[i].name);
    EXPECT_EQ(read[i].name, kMixed[i].name);
    EXPECT_EQ(read[i].local_crc, read[i].crc);
    EXPECT_EQ(read[i].local_compressed, read[i].compressed);
    EXPECT_EQ(read[i].local_uncompressed, read[i].uncompressed);
    EXPECT_EQ(read[i].local_flags, kMixed[i].streamed ? 8u : 0u);  // flags copied as they were
    EXPECT_EQ(contents(read[i]), kMixed[i].data);
  }
  // Records are copied but for the three local fields, and a descriptor
  // without its signature gains one.
  Bytes expected;
  for (std::size_t i = 0; i < kMixed.size(); ++i) {
    Bytes local = make_zip({kMixed[i]});
    local.resize(local.size() - 22 - 46 - kMixed[i].name.size());
    if (kMixed[i].streamed && !kMixed[i].descriptor_signature)
      local.insert(local.end() - 12, {0x50, 0x4B, 0x07, 0x08});
    for (std::size_t k = 14; k < 26; ++k) local[k] = placed.file[read[i].local_offset + k];
    expected.insert(expected.end(), local.begin(), local.end());
  }
  const std::size_t central_at = le(placed.file, placed.end_record + 16, 4);
  EXPECT_EQ(Bytes(placed.file.begin() + 0x3000, placed.file.begin() + central_at), expected);
}

TEST(ReadZip, TheStubCanWalkTheFixedRecords) {
  const Placed placed = place(read_zip(make_zip(kMixed)), 0x200);
  std::size_t at = 0x200, count = 0;
  while (le(placed.file, at, 4) == 0x04034b50) {
    const std::uint32_t flags = le(placed.file, at + 6, 2);
    at += 30 + le(placed.file, at + 26, 2) + le(placed.file, at + 28, 2) + le(placed.file, at + 18, 4);
    if (flags & 8) at += 16;  // the stub steps over 16 bytes, signature assumed
    ++count;
  }
  EXPECT_EQ(count, kMixed.size());
  EXPECT_EQ(at, le(placed.file, placed.end_record + 16, 4));  // straight on to the directory
}

TEST(ReadZip, KeepsOnlyTheArchiveRecords) {
  // Whatever surrounds the archive, and whichever way its offsets count, the
  // records come out the same as from the bare archive.
  const Bytes comment = bytes_of("the comment");
  const Bytes bare = place(read_zip(make_zip(kMixed, {{}, false, comment, {}})), 0x400).file;
  struct Case {
    const char* what;
    RawZip how;
  };
  const Case cases[] = {
      {"prefix, offsets from the archive", {Bytes(77, 'p'), false, comment, {}}},
      {"prefix, offsets from the file", {Bytes(77, 'p'), true, comment, {}}},
      {"junk after the end record", {{}, false, comment, Bytes(40, 'j')}},
      {"both", {Bytes(5000, 0), false, comment, Bytes(3, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ArchiveParts parts = read_zip(make_zip(kMixed, c.how));
    EXPECT_EQ(parts.comment, comment);
    EXPECT_EQ(place(parts, 0x400).file, bare);
  }
}

TEST(ReadZip, RebasesATwiceWrappedArchive) {
  // A finished self-extractor's archive (offsets from the image start) read
  // back gives the same records.
  const ArchiveParts parts = read_zip(make_zip(kMixed));
  const Placed first = place(parts, 0x1800);
  EXPECT_EQ(place(read_zip(first.file), 0x1800).file, first.file);
}

// With --codepage the stub reads names in the Windows code page: names
// marked UTF-8 are converted and lose the mark; unmarked names are taken as
// they are.
TEST(ReadZip, NamesMarkedUtf8AreWrittenInTheCodePage) {
  const NameForm cp1252 = names_in_page(1252);
  const std::vector<RawEntry> entries = {
      {"d\xC3\xA9j\xC3\xA0/", {}, false, true, false, 0x800},
      {"d\xC3\xA9j\xC3\xA0/caf\xC3\xA9.txt", bytes_of("coffee"), true, true, true, 0x800},
      {"raw\xE9.txt", bytes_of("raw"), false, true, false},
  };
  const Placed placed = place(read_zip(make_zip(entries), cp1252), 0x200);
  const auto read = read_entries(placed.file, placed.end_record);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].name, "d\xE9j\xE0/");
  EXPECT_EQ(read[1].name, "d\xE9j\xE0/caf\xE9.txt");
  EXPECT_EQ(read[2].name, "raw\xE9.txt");
  for (const auto& e : read) EXPECT_EQ((e.flags | e.local_flags) & 0x800, 0) << e.name;
  EXPECT_EQ(contents(read[1]), bytes_of("coffee"));
  // Read again, the converted archive is unchanged.
  EXPECT_EQ(place(read_zip(placed.file, cp1252), 0x200).file, placed.file);
  // Another page, another conversion.
  const Placed greek = place(read_zip(make_zip({{"\xCE\xA9.txt", bytes_of("w"), false, true, false,
                                                 0x800}}), names_in_page(1253)), 0x200);
  EXPECT_EQ(read_entries(greek.file, greek.end_record)[0].name, "\xD9.txt");
}

// bsdtar names the archive's own folder "./" and every entry below it
// "./name": the prefix is dropped, and so is the entry "./", whose name
// would be left empty.
TEST(ReadZip, LeadingDotSlashIsDropped) {
  const std::vector<RawEntry> entries = {
      {"./", {}},
      {"./file.txt", bytes_of("file"), true, true, true},
      {"./sub/", {}},
      {"./sub/in.txt", bytes_of("in"), false, true, false, 0x800},
  };
  const ArchiveParts parts = read_zip(make_zip(entries));
  const Placed placed = place(parts, 0x200);
  const auto read = read_entries(placed.file, placed.end_record);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(parts.locals.size(), 3u);
  EXPECT_EQ(read[0].name, "file.txt");
  EXPECT_EQ(read[1].name, "sub/");
  EXPECT_EQ(read[2].name, "sub/in.txt");
  EXPECT_EQ(contents(read[0]), bytes_of("file"));
  EXPECT_EQ(contents(read[2]), bytes_of("in"));
  for (const auto& e : read) EXPECT_EQ(e.local_extra_size, 0u) << e.name;
}

// Names are checked as the stub will read them; every refused one is named.
TEST(ReadZip, NamesTheStubRefusesAreAllNamed) {
  std::vector<RawEntry> entries;
  for (const char* name : {"ok.txt", "b:colon.txt", "CON.txt", "nul .txt", "a*b", "q?.txt",
                           "trail.", "trail ", "ctl\x01", "x\\", "..", "../up.txt",
                           "./../up.txt", "README.txt", "Readme.TXT"})
    entries.push_back({name, bytes_of("x")});
  entries.push_back({"caf\xE9.txt", bytes_of("x"), false, true, false, 0x800});  // not UTF-8
  try {
    read_zip(make_zip(entries));
    ADD_FAILURE() << "accepted";
  } catch (const Error& e) {
    const std::string message = e.what();
    EXPECT_EQ(message.rfind("nothing was built", 0), 0u) << message;
    for (const char* named :
         {"\"b:colon.txt\"", "\"CON.txt\"", "\"nul .txt\"", "\"a*b\"", "\"q?.txt\"", "\"trail.\"",
          "\"trail \"", "\"ctl\\x01\"", "files whose names end in \\, which the self-extractor "
          "takes for folders: \"x\\\"", "\"..\"", "\"../up.txt\"", "\"./../up.txt\"",
          "\"README.txt\" and \"Readme.TXT\"", "not UTF-8 text: \"caf\xE9.txt\""})
      EXPECT_NE(message.find(named), std::string::npos) << named << " in " << message;
    EXPECT_EQ(message.find("ok.txt"), std::string::npos);
  }
}

// A Unicode path extra field (0x7075) for `stored`, holding `utf8`; its CRC
// is of `crc_of`.
Bytes unicode_field(const std::string& crc_of, const std::string& utf8) {
  Bytes f;
  put(f, 0x7075, 2);
  put(f, 5 + utf8.size(), 2);
  f.push_back(1);
  put(f, reference_crc32(reinterpret_cast<const std::uint8_t*>(crc_of.data()), crc_of.size()), 4);
  f.insert(f.end(), utf8.begin(), utf8.end());
  return f;
}

// Names without the UTF-8 mark: the Unicode path field wins while its CRC
// matches the stored name; else a name that reads as UTF-8 is taken so, with
// a note, unless asked not to; every non-ASCII name leaves with a field of
// its own in place of any it had.
TEST(ReadZip, UnmarkedNames) {
  const std::string cafe = "Caf\xC3\xA9.txt", cafe_1252 = "Caf\xE9.txt";
  struct Case {
    const char* what;
    RawEntry entry;
    ZipNames how;
    std::string name;
    bool note;
  };
  const Case cases[] = {
      {"field matching, as a writer on Linux stores it",
       {cafe, {1}, false, true, false, 0, "", 0xFFFF, unicode_field(cafe, cafe)}, ZipNames::kGuessUtf8,
       cafe_1252, false},
      {"field matching an ASCII stand-in", {"Cafe.txt", {1}, false, true, false, 0, "", 0xFFFF,
       unicode_field("Cafe.txt", cafe)}, ZipNames::kAsCodePage, cafe_1252, false},
      {"field for another name", {"Cafe.txt", {1}, false, true, false, 0, "", 0xFFFF,
       unicode_field("Other.txt", cafe)}, ZipNames::kGuessUtf8, "Cafe.txt", false},
      {"UTF-8 without a field", {cafe, {1}}, ZipNames::kGuessUtf8, cafe_1252, true},
      {"UTF-8 without a field, read the old way", {cafe, {1}}, ZipNames::kAsCodePage, cafe, false},
      {"code page bytes", {cafe_1252, {1}}, ZipNames::kGuessUtf8, cafe_1252, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> notes;
    const Placed placed =
        place(read_zip(make_zip({c.entry}), names_in_page(1252), c.how, &notes), 0x100);
    const auto read = read_entries(placed.file, placed.end_record);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].name, c.name);
    EXPECT_EQ(notes.size(), c.note ? 1u : 0u);
    if (c.note) {
      EXPECT_NE(notes[0].find("1 name without the UTF-8 mark read as UTF-8, such as \"" + cafe + "\""),
                std::string::npos) << notes[0];
    }
    // The field beside a non-ASCII name is ours, for the name as stored.
    const Bytes field = is_ascii(c.name) ? Bytes() : unicode_field(c.name, code_page_to_utf8(c.name, 1252));
    ASSERT_EQ(read[0].local_extra_size, field.size());
    const std::size_t local_extra = 0x100 + 30 + c.name.size();
    EXPECT_EQ(Bytes(placed.file.begin() + local_extra, placed.file.begin() + local_extra + field.size()),
              field);
  }
}

// By default every name leaves in UTF-8, marked in both headers, whatever
// says so in the archive (the mark, a Unicode path field whose CRC
// matches, a guess with a note) or read in the page. Unicode path fields
// are dropped from both headers, whichever had them; other fields stay.
TEST(ReadZip, NamesInUtf8) {
  const std::string cafe = "Caf\xC3\xA9.txt", emoji = "\xF0\x9F\x98\x80.txt";
  const Bytes time_field = {0x55, 0x54, 5, 0, 1, 0x87, 0xCF, 0, 0x5A};
  Bytes time_and_field = time_field;
  const Bytes field = unicode_field("Cafe.txt", cafe);
  time_and_field.insert(time_and_field.end(), field.begin(), field.end());
  struct Case {
    const char* what;
    RawEntry entry;
    ZipNames how;
    std::string name;
    bool note;
  };
  const Case cases[] = {
      {"marked", {emoji, {1}, false, true, false, 0x800}, ZipNames::kGuessUtf8, emoji, false},
      {"marked, with a stale field", {"plain.txt", {1}, false, true, false, 0x800, "", 0xFFFF,
       unicode_field("other", cafe)}, ZipNames::kGuessUtf8, "plain.txt", false},
      {"field matching an ASCII stand-in", {"Cafe.txt", {1}, false, true, false, 0, "", 0xFFFF,
       time_and_field}, ZipNames::kAsCodePage, cafe, false},
      {"field for another name", {"Cafe.txt", {1}, false, true, false, 0, "", 0xFFFF,
       unicode_field("Other.txt", cafe)}, ZipNames::kGuessUtf8, "Cafe.txt", false},
      {"UTF-8 without a field", {cafe, {1}}, ZipNames::kGuessUtf8, cafe, true},
      {"UTF-8 without a field, read the old way", {cafe, {1}}, ZipNames::kAsCodePage,
       "Caf\xC3\x83\xC2\xA9.txt", false},
      {"code page bytes", {"Caf\xE9.txt", {1}}, ZipNames::kGuessUtf8, cafe, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> notes;
    const Placed placed = place(read_zip(make_zip({c.entry}), NameForm(), c.how, &notes), 0x100);
    const auto read = read_entries(placed.file, placed.end_record);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].name, c.name);
    EXPECT_EQ(read[0].flags & 0x800, 0x800);
    EXPECT_EQ(read[0].local_flags & 0x800, 0x800);
    EXPECT_EQ(notes.size(), c.note ? 1u : 0u);
    const Bytes kept = c.entry.extra == time_and_field ? time_field : Bytes();
    EXPECT_EQ(read[0].local_extra, kept);
    EXPECT_EQ(read[0].central_extra, kept);
    // Read again, the archive is unchanged.
    EXPECT_EQ(place(read_zip(placed.file), 0x100).file, placed.file);
  }
}

// A Unicode path field in one header only, or two that differ: the stub
// would take the entry for damaged. Both forms leave the two headers with
// the same records.
TEST(ReadZip, BothHeadersCarryTheSameRecords) {
  const std::string cafe = "Caf\xC3\xA9.txt";
  Bytes zip = make_zip({{"Cafe.txt", {1}, false, true, false, 0, "", 0xFFFF,
                         unicode_field("Cafe.txt", cafe)}});
  // The local header's field names another name, of the same length.
  const std::size_t local_field = 30 + 8 + 9;
  zip[local_field] = 'K';
  for (const NameForm& form : {NameForm(), names_in_page(1252)}) {
    SCOPED_TRACE(form.utf8 ? "UTF-8" : "1252");
    const Placed placed = place(read_zip(zip, form), 0x100);
    const auto read = read_entries(placed.file, placed.end_record);
    EXPECT_EQ(read[0].local_extra, read[0].central_extra);
    EXPECT_EQ(read[0].name, form.utf8 ? cafe : "Caf\xE9.txt");
  }
}

// Page 932 writes some characters twice (the NEC and IBM rows: 0x8790 and
// 0x81E0 are both U+2252). A stored name in one of them keeps its bytes,
// with or without a field that says the same, and the archive reads back
// the same.
TEST(ReadZip, StoredNameKeepsItsBytesWhenItsFieldAgrees) {
  const std::string nec = "\x87\x90.txt", utf8 = "\xE2\x89\x92.txt";
  for (const Bytes& extra : {Bytes(), unicode_field(nec, utf8)}) {
    SCOPED_TRACE(extra.empty() ? "no field" : "a field");
    const RawEntry entry = {nec, {1}, false, true, false, 0, "", 0xFFFF, extra};
    const Placed placed = place(read_zip(make_zip({entry}), names_in_page(932)), 0x100);
    const auto read = read_entries(placed.file, placed.end_record);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].name, nec);
    EXPECT_EQ(read[0].local_extra_size, unicode_field(nec, utf8).size());
    EXPECT_EQ(place(read_zip(placed.file, names_in_page(932)), 0x100).file, placed.file);
  }
}

// Bytes at the end of an extra field that make no whole field (padding, a
// field longer than what is left) stop every reader there: the Unicode path
// field goes before them, where readers find it, they stay as they were
// after it, and the archive reads back the same.
TEST(ReadZip, UnicodePathFieldGoesBeforeBytesThatAreNoField) {
  const std::string cafe = "Caf\xC3\xA9.txt", cafe_1252 = "Caf\xE9.txt";
  const Bytes time_field = {0x55, 0x54, 5, 0, 3, 0x87, 0xCF, 0, 0x5A};
  struct Case {
    const char* what;
    Bytes fields;  // the whole fields at the start
    Bytes kept;    // the ones of them that stay
    Bytes rest;    // what follows them
  };
  const Case cases[] = {
      {"padding", time_field, time_field, {0, 0}},
      {"a field running past the end", {}, {}, {0x05, 0x55, 0x54, 0, 3, 0x87, 0xCF, 0}},
      {"an old Unicode path field, then padding", unicode_field("old", "old"), {}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes extra = c.fields;
    extra.insert(extra.end(), c.rest.begin(), c.rest.end());
    const Placed placed = place(read_zip(make_zip({{cafe, {1}, false, true, false, 0x800, "", 0xFFFF,
                                                    extra}}), names_in_page(1252)), 0x100);
    Bytes expected = c.kept;
    const Bytes field = unicode_field(cafe_1252, cafe);
    expected.insert(expected.end(), field.begin(), field.end());
    expected.insert(expected.end(), c.rest.begin(), c.rest.end());
    const auto read = read_entries(placed.file, placed.end_record);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].name, cafe_1252);
    const std::size_t local_extra = 0x100 + 30 + cafe_1252.size();
    const std::size_t central_extra = le(placed.file, placed.end_record + 16, 4) + 46 + cafe_1252.size();
    ASSERT_EQ(read[0].local_extra_size, expected.size());
    EXPECT_EQ(Bytes(placed.file.begin() + local_extra, placed.file.begin() + local_extra + expected.size()),
              expected);
    EXPECT_EQ(Bytes(placed.file.begin() + central_extra,
                    placed.file.begin() + central_extra + expected.size()),
              expected);
    EXPECT_EQ(place(read_zip(placed.file, names_in_page(1252)), 0x100).file, placed.file);
  }
}

TEST(ReadZip, Refusals) {
  struct Case {
    const char* what;
    std::function<Bytes()> make;
    const char* message;
  };
  const auto damaged = [](std::function<void(Bytes&)> f) {
    return [f] {
      Bytes zip = make_zip(kMixed);
      f(zip);
      return zip;
    };
  };
  // Offsets in the kMixed archive: the first local header at 0, the second
  // at 30 + 9 + 19 = 58; central headers follow the records.
  const std::size_t central = make_zip(kMixed).size() - 22 - (4 * 46 + 9 + 12 + 10 + 14);
  const Case cases[] = {
      {"not a zip", [] { return bytes_of(std::string(100, 'x')); }, "not a ZIP archive"},
      {"too short", [] { return Bytes(10, 0); }, "not a ZIP archive"},
      {"comment cut off", damaged([](Bytes& z) { z[z.size() - 2] = 9; }), "comment runs past"},
      {"central directory elsewhere",
       damaged([](Bytes& z) { z[z.size() - 6] += 0x10; }), "not where the end record says"},
      {"directory size wrong", damaged([](Bytes& z) { z[z.size() - 10] += 4; }),
       "central directory's size"},
      {"local header missing", damaged([](Bytes& z) { z[58] = 'X'; }), "local header of \"with-sig.txt\" is missing"},
      {"data past the directory", damaged([=](Bytes& z) { z[central + 46 + 9 + 20 + 3] = 0x10; }),
       "runs past"},
      {"local and central names differ", damaged([](Bytes& z) { z[30] = 'P'; }), "another name"},
      {"local sizes disagree, not streamed", damaged([](Bytes& z) { z[18] ^= 1; }),
       "disagrees with the central directory"},
      {"encrypted in the local header only", damaged([](Bytes& z) { z[6] |= 1; }),
       "disagrees on encryption"},
      {"strongly encrypted in the local header only", damaged([](Bytes& z) { z[6] |= 0x40; }),
       "disagrees on encryption"},
      {"strong encryption (bit 6)",
       [] { return make_zip({{"s.txt", Bytes(40, 's'), false, true, false, 0x40, "pw"}}); },
       "uses strong or AES encryption"},
      {"AES (method 99)",
       [] { return make_zip({{"aes.txt", Bytes(40, 's'), false, true, false, 0, "pw", 99}}); },
       "\"aes.txt\" uses strong or AES encryption"},
      {"encrypted, shorter than its header",
       [] { return make_zip({{"tiny", Bytes(5, 't'), false, true, false, 1}}); },
       "too short for its encryption header"},
      {"method 12", damaged([=](Bytes& z) { z[central + 10] = 12; }), "compression method 12"},
      // "plain.txt" is stored: its data begins at 30 + 9.
      {"stored data that fails its CRC", damaged([](Bytes& z) { z[39] ^= 0x20; }),
       "the data of \"plain.txt\" fails its CRC-32 check"},
      {"deflated data that fails its CRC",
       [] {
         Bytes z = make_zip({{"d.txt", bytes_of(std::string(50, 'd')), false, true, true}});
         z[14] ^= 1;  // the local CRC ...
         z[z.size() - 22 - 46 - 5 + 16] ^= 1;  // ... and the central one
         return z;
       },
       "the data of \"d.txt\" fails its CRC-32 check"},
      {"zip64 size marker", damaged([=](Bytes& z) { for (int i = 0; i < 4; ++i) z[central + 24 + i] = 0xFF; }),
       "ZIP64"},
      {"several disks", damaged([](Bytes& z) { z[z.size() - 18] = 1; }), "several parts"},
      {"two entries share a record",
       [] {
         Bytes z = make_zip({{"d", {1}}, {"d", {1}}});
         z[z.size() - 22 - 47 + 42] = 0;  // the second central header's offset
         return z;
       },
       "overlap"},
      {"name too long", [] { return make_zip({{std::string(201, 'n'), {1}}}); }, "names longer than 200 bytes"},
      {"empty name", [] { return make_zip({{"", {1}}}); }, "empty name"},
      {"UTF-8 name the page cannot hold",
       [] { return make_zip({{"\xCE\xA9.txt", {1}, false, true, false, 0x800}}); },
       "cannot be written in code page 1252"},
      {"UTF-8 mark on bytes that are not UTF-8",
       [] { return make_zip({{"caf\xE9.txt", {1}, false, true, false, 0x800}}); }, "not UTF-8"},
      {"unmarked name that is not text of the page", [] { return make_zip({{"\x81.txt", {1}}}); },
       "not text of code page 1252"},
      {"folder with stored data", [] { return make_zip({{"d/", {1, 2, 3}}}); }, "folder with data"},
      {"folder with deflated data", [] { return make_zip({{"d/", Bytes(100, 7), false, true, true}}); },
       "folder with data"},
  };
  for (const Case& c : cases) {
    for (const NameForm& form : {NameForm(), names_in_page(1252)}) {
      SCOPED_TRACE(std::string(c.what) + (form.utf8 ? " (UTF-8)" : " (1252)"));
      // Only a page limits what a name may hold.
      if (form.utf8 && std::string(c.message).find("cannot be written in") != std::string::npos)
        continue;
      try {
        read_zip(c.make(), form);
        ADD_FAILURE() << "accepted";
      } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
      }
    }
  }
}

TEST(ReadZip, DescriptorThatDisagreesIsRefused) {
  Bytes zip = make_zip({{"s", bytes_of("streamed"), true, true, false}});
  zip[30 + 1 + 8 + 4] ^= 0x40;  // the descriptor's CRC
  EXPECT_THROW(read_zip(zip), Error);
}

TEST(ReadZip, EmptyArchiveReadsAsNoEntries) {
  EXPECT_TRUE(read_zip(make_zip({})).centrals.empty());
}

// Archives written by other tools: each is either taken, and then every
// entry's data still matches its CRC after rebasing, or refused with Error.
// Traditionally encrypted entries are copied as they are, header and all,
// seekable or streamed, and the archive is marked as needing the password.
TEST(ReadZip, TraditionallyEncryptedEntriesAreKept) {
  EXPECT_FALSE(read_zip(make_zip(kMixed)).encrypted);
  const std::vector<RawEntry> entries = {
      {"plain.txt", bytes_of("plain"), false, true, false},
      {"stored.txt", bytes_of("stored secret"), false, true, false, 0, "pw"},
      {"streamed.txt", bytes_of(std::string(500, 'x')), true, true, true, 0, "pw"},
  };
  const Bytes zip = make_zip(entries);
  const ArchiveParts parts = read_zip(zip);
  EXPECT_TRUE(parts.encrypted);
  const Placed placed = place(parts, 0x2000);
  const auto views = read_entries(placed.file, placed.end_record);
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[0].flags, 0x800u);  // names in UTF-8
  EXPECT_EQ(views[1].flags, 0x801u);
  EXPECT_EQ(views[2].flags, 0x809u);
  for (const ZipEntryView& v : views) {
    SCOPED_TRACE(v.name);
    EXPECT_EQ(v.local_compressed, v.compressed);  // header included
    EXPECT_EQ(v.local_crc, v.crc);
    // The data bytes are the original archive's, unchanged.
    EXPECT_NE(std::search(zip.begin(), zip.end(), v.data.begin(), v.data.end()), zip.end());
  }
  EXPECT_EQ(views[1].compressed, 13u + 12u);
}

TEST(ReadZip, ArchivesFromOtherTools) {
  const std::string dir = corpus_dir();
  if (dir.empty()) GTEST_SKIP() << "no zip corpus";
  std::map<std::string, const char*> refused = {
      {"comment-truncated.zip", "comment runs past"},
      {"test-badbase.zip", "damaged"},
      {"test-baddirsz.zip", "damaged"},
      // A file "a/b" beside a folder "a/b/": Windows cannot make both.
      {"dupdir.zip", "\"a/b\" and \"a/b/\""},
      // Names in UTF-8 that the default page cannot hold: marked, or (macOS)
      // unmarked but readable only as UTF-8.
      {"utf8-7zip.zip", "cannot be written in code page 1252"},
      {"utf8-infozip.zip", "cannot be written in code page 1252"},
      {"utf8-osx.zip", "cannot be written in code page 1252"},
      {"utf8-winrar.zip", "cannot be written in code page 1252"},
      {"zip64.zip", "ZIP64"},
      {"zip64-2.zip", "ZIP64"},
  };
  const auto check = [&](const NameForm& form) {
  std::size_t seen = 0;
  for (const auto& f : std::filesystem::directory_iterator(dir)) {
    const std::string name = f.path().filename().string();
    if (f.path().extension() != ".zip") continue;
    SCOPED_TRACE(name);
    ++seen;
    const Bytes zip = read_file(f.path().string());
    const auto expected = refused.find(name);
    if (expected != refused.end()) {
      try {
        read_zip(zip, form);
        ADD_FAILURE() << "accepted";
      } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(expected->second), std::string::npos) << e.what();
      }
      continue;
    }
    const Placed placed = place(read_zip(zip, form), 0x2000);
    for (const ZipEntryView& e : read_entries(placed.file, placed.end_record)) {
      SCOPED_TRACE(e.name);
      EXPECT_EQ(e.local_crc, e.crc);
      EXPECT_EQ(e.local_compressed, e.compressed);
      EXPECT_EQ((e.flags & 0x800) != 0, form.utf8);
      const Bytes data = contents(e);
      EXPECT_EQ(reference_crc32(data.data(), data.size()), e.crc);
    }
  }
  EXPECT_GE(seen, refused.size());
  };
  check(names_in_page(1252));
  for (const char* made_by : {"utf8-7zip.zip", "utf8-osx.zip"}) {
    const Placed chinese = place(read_zip(read_file(dir + "/" + made_by), names_in_page(936)), 0x2000);
    EXPECT_EQ(read_entries(chinese.file, chinese.end_record)[0].name, "\xCA\xC0\xBD\xE7") << made_by;
  }
  // In UTF-8 no page limits the names: each writer's form of the same name
  // arrives as the same UTF-8.
  for (const char* made_by : {"utf8-7zip.zip", "utf8-infozip.zip", "utf8-osx.zip", "utf8-winrar.zip"}) {
    refused.erase(made_by);
    const Placed world = place(read_zip(read_file(dir + "/" + made_by)), 0x2000);
    EXPECT_EQ(read_entries(world.file, world.end_record)[0].name, "\xE4\xB8\x96\xE7\x95\x8C")
        << made_by;
  }
  check(NameForm());
}

// The fuzzing inputs are small malformed archives: none may crash the
// reader or escape as anything but Error.
TEST(ReadZip, MalformedArchivesFailCleanly) {
  const std::string dir = corpus_dir();
  if (dir.empty()) GTEST_SKIP() << "no zip corpus";
  std::size_t inputs = 0;
  for (const char* collection : {"FuzzReader-raw.zip", "FuzzReader-enc.zip"}) {
    const Bytes outer = read_file(dir + "/" + collection);
    const ArchiveParts parts = read_zip(outer);
    const Placed placed = place(parts, 0);
    for (const ZipEntryView& e : read_entries(placed.file, placed.end_record)) {
      const Bytes input = contents(e);
      ++inputs;
      try {
        const ArchiveParts inner = read_zip(input);
        place(inner, 0x1000);
      } catch (const Error&) {
      }
    }
  }
  EXPECT_GT(inputs, 0u);
}

}  // namespace
