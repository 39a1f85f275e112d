// Gathering files and folders: names, order, folder entries, time stamps and
// the inputs that are refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "inputs.hpp"
#include "support.hpp"

using namespace mksfx;
using namespace mksfx_test;

namespace {

namespace fs = std::filesystem;

// Sets TZ for the life of the object.
struct TimeZone {
  // Saves any existing TZ before replacing it; tzset makes the C library's local-time calls see
  // the new zone at once.
  explicit TimeZone(const char* tz) {
    const char* old = std::getenv("TZ");
    had_old = old != nullptr;
    if (had_old) saved = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  // Puts TZ back, or removes it if it was unset, and calls tzset again so later tests run in the
  // zone they started with.
  ~TimeZone() {
    if (had_old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  bool had_old;
  std::string saved;
};

// The entry names in the order collect_inputs returned them.
std::vector<std::string> names(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const Entry& e : entries) out.push_back(e.name);
  return out;
}

TEST(CollectInputs, FolderContentsSortedBytewiseWithFolderEntries) {
  TempDir t;
  const std::string in = t.file("in");
  fs::create_directories(in + "/a/empty");
  fs::create_directories(in + "/a/deep");
  write_text(in + "/b.txt", "b");
  write_text(in + "/A.txt", "upper");
  write_text(in + "/a-b.txt", "dash");
  write_text(in + "/a/x.txt", "x");
  write_text(in + "/a/deep/z.bin", "zz");

  // Bytewise order: "A" (0x41) before "a" (0x61), and "a-b.txt" before "a/" since "-" is 0x2D and
  // "/" is 0x2F. Folders, the empty one too, appear as entries ending in "/", and the named folder
  // itself gives no entry.
  const std::vector<std::string> expected = {"A.txt",   "a-b.txt",  "a/",      "a/deep/",
                                             "a/deep/z.bin", "a/empty/", "a/x.txt", "b.txt"};
  // With or without a trailing slash the folder yields the same names.
  for (const std::string& spelling : {in, in + "/"}) {
    const std::vector<Entry> entries = collect_inputs({spelling});
    EXPECT_EQ(names(entries), expected) << spelling;
    for (const Entry& e : entries) {
      EXPECT_EQ(e.folder, e.name.back() == '/') << e.name;
      // Only paths and sizes are gathered here; the contents are read from path later.
      EXPECT_TRUE(e.data.empty()) << "read before the archive is written: " << e.name;
      if (e.folder) {
        EXPECT_EQ(e.size, 0u);
      }
    }
    // entries[4] is a/deep/z.bin, whose path still leads to the file on disk.
    EXPECT_EQ(read_file(entries[4].path), (Bytes{'z', 'z'}));
    EXPECT_EQ(entries[4].size, 2u);
  }
}

TEST(CollectInputs, FilesUnderTheirBaseNameAlongsideFolders) {
  TempDir t;
  fs::create_directories(t.file("x/y"));
  fs::create_directories(t.file("dir/sub"));
  write_text(t.file("x/y/f.txt"), "f");
  write_text(t.file("dir/sub/g.txt"), "g");
  // A named file goes in under its base name alone, a named folder's contents relative to that
  // folder.
  EXPECT_EQ(names(collect_inputs({t.file("x/y/f.txt"), t.file("dir")})),
            (std::vector<std::string>{"f.txt", "sub/", "sub/g.txt"}));
}

TEST(CollectInputs, FollowsLinksToFiles) {
  TempDir t;
  fs::create_directories(t.file("in"));
  write_text(t.file("target.txt"), "pointed at");
  // Following links is the default: the entry reads the target's bytes and takes the target's
  // size.
  fs::create_symlink(t.file("target.txt"), t.file("in/link.txt"));
  const std::vector<Entry> entries = collect_inputs({t.file("in")});
  ASSERT_EQ(entries.size(), 1u);
  const Bytes data = read_file(entries[0].path);
  EXPECT_EQ(std::string(data.begin(), data.end()), "pointed at");
  EXPECT_EQ(entries[0].size, data.size());
}

// Without following, a link inside a folder, to a file or a folder outside
// it, or to nothing, adds no entry and is named in a note; a link named on
// the command line was asked for and is still followed.
TEST(CollectInputs, WithoutFollowingLinksInFoldersAreLeftOutWithANote) {
  TempDir t;
  fs::create_directories(t.file("in/sub"));
  fs::create_directories(t.file("outside"));
  write_text(t.file("in/sub/kept.txt"), "k");
  write_text(t.file("outside/secret.txt"), "s");
  fs::create_symlink(t.file("outside/secret.txt"), t.file("in/file-link"));
  fs::create_symlink(t.file("outside"), t.file("in/sub/folder-link"));
  fs::create_symlink(t.file("nowhere"), t.file("in/dangling"));
  fs::create_symlink(t.file("outside/secret.txt"), t.file("named-link"));
  std::vector<std::string> notes;
  const std::vector<Entry> entries =
      collect_inputs({t.file("in"), t.file("named-link")}, false, &notes);
  // named-link is followed because it was named directly, and goes in under the link's own name.
  EXPECT_EQ(names(entries), (std::vector<std::string>{"named-link", "sub/", "sub/kept.txt"}));
  // Sorted so the check does not depend on the order the notes come in.
  std::sort(notes.begin(), notes.end());
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "left out the symbolic link " + t.file("in/dangling"),
                       "left out the symbolic link " + t.file("in/file-link"),
                       "left out the symbolic link " + t.file("in/sub/folder-link")}));
}

TEST(CollectInputs, Refusals) {
  TempDir t;
  fs::create_directories(t.file("loop/inner"));
  // up points back at loop, so following it would walk the same folders again.
  fs::create_symlink(t.file("loop"), t.file("loop/inner/up"));
  fs::create_directories(t.file("one"));
  fs::create_directories(t.file("two"));
  write_text(t.file("one/same.txt"), "1");
  write_text(t.file("two/same.txt"), "2");
  fs::create_directories(t.file("special"));
  // A FIFO is neither a regular file nor a folder.
  ASSERT_EQ(mkfifo(t.file("special/fifo").c_str(), 0600), 0);
  fs::create_directories(t.file("dangling"));
  // With following on, a dangling link inside a folder is an error, not a note.
  fs::create_symlink(t.file("nowhere"), t.file("dangling/link"));

  struct Case {
    std::vector<std::string> inputs;
    const char* message;
  };
  // Two files, or two folders' contents, with the same name under them collide whichever way they
  // were named.
  const Case cases[] = {
      {{t.file("missing.txt")}, "cannot read"},
      {{t.file("loop")}, "leads back into a folder above it"},
      {{t.file("one/same.txt"), t.file("two/same.txt")}, "same entry name: same.txt"},
      {{t.file("one"), t.file("two")}, "same entry name: same.txt"},
      {{t.file("special")}, "neither a file nor a folder"},
      {{t.file("dangling")}, "cannot read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inputs[0]);
    try {
      collect_inputs(c.inputs);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(DosStamp, LocalTimeTwoSecondStepsAndClamping) {
  struct Case {
    const char* tz;
    std::int64_t t;
    std::uint16_t time, date;
  };
  const std::int64_t y1980 = 315532800;  // 1980-01-01 00:00:00 UTC
  // Time packs hour << 11 | minute << 5 | second / 2, date (year - 1980) << 9 | month << 5 | day,
  // so 0x0021 is 1 January 1980. POSIX "UTC-3" is three hours ahead, giving 03:00; anything before
  // 1980 clamps to its start, and anything past 2107-12-31 23:59:58, the last encodable moment,
  // clamps to that.
  const Case cases[] = {
      {"UTC0", y1980, 0, 0x0021},
      {"UTC0", y1980 + 3600 + 60 + 3, (1 << 11) | (1 << 5) | 1, 0x0021},  // odd second rounds down
      {"UTC-3", y1980, 3 << 11, 0x0021},                                  // local time, not UTC
      {"UTC0", 1700000000, (22 << 11) | (13 << 5) | 10, ((2023 - 1980) << 9) | (11 << 5) | 14},
      {"UTC0", y1980 - 1, 0, 0x0021},                                     // before 1980
      {"UTC0", 4354819200, (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},  // 2108
  };
  for (const Case& c : cases) {
    // Created inside the loop, so each case gets its zone and the old one is back before the next.
    TimeZone zone(c.tz);
    SCOPED_TRACE(::testing::Message() << c.tz << " " << c.t);
    const DosStamp s = dos_stamp(static_cast<std::time_t>(c.t));
    EXPECT_EQ(s.time, c.time);
    EXPECT_EQ(s.date, c.date);
  }
}

// Sets an environment variable for the life of the object.
struct Variable {
  // A null value unsets the variable rather than setting it empty.
  Variable(const char* name, const char* value) : name(name) {
    const char* old = std::getenv(name);
    had_old = old != nullptr;
    if (had_old) saved = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~Variable() {
    if (had_old) setenv(name, saved.c_str(), 1);
    else unsetenv(name);
  }
  const char* name;
  bool had_old;
  std::string saved;
};

// With SOURCE_DATE_EPOCH, times are read in UTC whatever the zone, and none
// comes out later than it.
TEST(DosStamp, SourceDateEpochClampsAndIgnoresTheZone) {
  const std::uint16_t at_epoch_time = (22 << 11) | (13 << 5) | 10;  // 2023-11-14 22:13:20 UTC
  const std::uint16_t at_epoch_date = ((2023 - 1980) << 9) | (11 << 5) | 14;
  struct Case {
    std::time_t t;
    std::uint16_t time, date;
  };
  // One hour earlier only lowers the hour field, 22 to 21, so subtracting 1 << 11 gives its stamp.
  const Case cases[] = {
      {1700000000, at_epoch_time, at_epoch_date},
      {1800000000, at_epoch_time, at_epoch_date},        // later: clamped
      {1700000000 - 3600, at_epoch_time - (1 << 11), at_epoch_date},  // earlier: kept, in UTC
  };
  Variable epoch("SOURCE_DATE_EPOCH", "1700000000");
  // EST5EDT has daylight saving; with the epoch set, each zone gives the same stamps.
  for (const char* tz : {"UTC0", "JST-9", "EST5EDT"}) {
    TimeZone zone(tz);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << tz << " " << c.t);
      const DosStamp s = dos_stamp(c.t);
      EXPECT_EQ(s.time, c.time);
      EXPECT_EQ(s.date, c.date);
    }
  }
  // Each must be refused: an exponent, a sign, a trailing space and a value too large for 64 bits;
  // the time passed does not matter.
  for (const char* bad : {"17e8", "-1", "1700000000 ", "99999999999999999999999"}) {
    Variable wrong("SOURCE_DATE_EPOCH", bad);
    EXPECT_THROW(dos_stamp(1), Error) << bad;
  }
  // An empty value counts as unset, so local time returns. empty is declared after epoch, so it is
  // undone first and epoch's restore still runs last.
  Variable empty("SOURCE_DATE_EPOCH", "");
  TimeZone zone("UTC-3");
  EXPECT_EQ(dos_stamp(315532800).time, 3 << 11);  // empty: unset, local time
}

TEST(CollectInputs, StampsComeFromTheModificationTime) {
  TimeZone zone("UTC0");
  TempDir t;
  write_text(t.file("f"), "f");
  // UTIME_OMIT leaves the access time alone while the modification time becomes 1700000000,
  // 2023-11-14 22:13:20 in UTC0.
  const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, t.file("f").c_str(), times, 0), 0);
  const std::vector<Entry> entries = collect_inputs({t.file("f")});
  EXPECT_EQ(entries.at(0).dos_time, (22 << 11) | (13 << 5) | 10);
  EXPECT_EQ(entries.at(0).dos_date, ((2023 - 1980) << 9) | (11 << 5) | 14);
  // utc_time carries the raw seconds alongside the DOS fields.
  EXPECT_EQ(entries.at(0).utc_time, 1700000000u);
}

// The UTC time is the DOS stamp's moment, kept only where every reader of
// the field reads it the same (1970 to 2038), and clamped like the DOS one.
TEST(UtcStamp, InTheFieldsRangeAndClamped) {
  struct Case {
    const char* epoch;  // nullptr: unset
    std::time_t t;
    std::optional<std::uint32_t> utc;
  };
  // Kept from 0 to 0x7FFFFFFF; -1 and 0x80000000 give no UTC stamp; SOURCE_DATE_EPOCH clamps it
  // like the DOS one; JST-9 shows the zone has no effect.
  const Case cases[] = {
      {nullptr, 1700000000, 1700000000u},
      {nullptr, 0, 0u},
      {nullptr, 0x7FFFFFFF, 0x7FFFFFFFu},
      {nullptr, -1, std::nullopt},                      // before 1970: the DOS stamp only
      {nullptr, 0x80000000LL, std::nullopt},            // 2038 on: read as negative by some
      {"1700000000", 1800000000, 1700000000u},          // clamped
      {"1700000000", 1600000000, 1600000000u},          // earlier: kept
      {"1700000000", -5, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.epoch ? c.epoch : "unset") << " " << c.t);
    // A null epoch leaves the variable unset for this case.
    Variable epoch("SOURCE_DATE_EPOCH", c.epoch);
    TimeZone zone("JST-9");
    EXPECT_EQ(utc_stamp(c.t), c.utc);
  }
}

TEST(NamesAsWritten, InACodePageNonAsciiNamesKeepTheirUtf8Form) {
  std::vector<Entry> entries(2);
  entries[0].name = "plain.txt";
  entries[1].name = "Caf\xC3\xA9/";
  entries[1].folder = true;
  // Under code page 1252 the ASCII name is written as is with no second form, while the folder's é
  // becomes byte 0xE9 and its UTF-8 spelling moves to unicode_name; neither is marked UTF-8.
  entries = names_as_written(entries, names_in_page(1252));
  EXPECT_EQ(entries[0].unicode_name, "");
  EXPECT_EQ(entries[1].name, "Caf\xE9/");
  EXPECT_EQ(entries[1].unicode_name, "Caf\xC3\xA9/");
  EXPECT_FALSE(entries[0].utf8_name || entries[1].utf8_name);
}

// In UTF-8 every name stays as the file system gave it, marked, with no
// second form beside it: a page's limits do not apply, the stub's do.
TEST(NamesAsWritten, InUtf8EveryNameIsMarkedAndKept) {
  const std::vector<std::string> kept = {"plain.txt", "\xF0\x9F\x98\x80.txt",
                                         "\xD0\x9F\xD1\x80\xD0\xB8/\xCE\xB1.txt"};
  std::vector<Entry> entries(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) entries[i].name = kept[i];
  // A default NameForm writes names in UTF-8.
  entries = names_as_written(entries, NameForm());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(entries[i].name, kept[i]);
    EXPECT_TRUE(entries[i].utf8_name);
    EXPECT_EQ(entries[i].unicode_name, "");
  }
  struct Case {
    const char* name;
    const char* refused;
  };
  // Not UTF-8, an overlong encoding, a backslash, and a COM name with superscript one, refused by
  // the stub's rules.
  const Case cases[] = {
      {"caf\xE9.txt", "names that are not UTF-8 text"},
      {"over\xC0\xAF" "long", "names that are not UTF-8 text"},
      {"back\\slash", "names holding \\"},
      {"COM\xC2\xB9.txt", "names the self-extractor refuses"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Entry> one(1);
    one[0].name = c.name;
    try {
      names_as_written(one, NameForm());
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.refused), std::string::npos) << e.what();
    }
  }
}

}  // namespace
