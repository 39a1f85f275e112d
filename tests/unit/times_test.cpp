// The times unzipped files get: the UTC time of an entry's extra field as it
// is, whatever the zone; without one (or with a field that cannot be
// trusted) the DOS time read as local time.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "common/abort.h"
#include "platform/platform.h"
#include "tests/unit/support.h"

namespace {

std::string U16(uint32_t v) { return {(char)v, (char)(v >> 8)}; }
std::string U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }
std::string U64(uint64_t v) { return U32((uint32_t)v) + U32((uint32_t)(v >> 32)); }

std::string Record(uint16_t id, const std::string &data) {
  return U16(id) + U16((uint32_t)data.size()) + data;
}
// The extended timestamp with the modification time (flag bit 0).
std::string UnixField(int32_t seconds) { return Record(0x5455, "\x01" + U32((uint32_t)seconds)); }
uint64_t Ticks(int64_t seconds, uint32_t hundredNs = 0) {
  return (uint64_t)(seconds + 11644473600LL) * 10000000u + hundredNs;
}
// The NTFS field: reserved bytes, then tag 1 with modification, access and
// creation times.
std::string NtfsField(uint64_t modified) {
  return Record(0x000A, U32(0) + U16(1) + U16(24) + U64(modified) + U64(Ticks(1)) + U64(Ticks(2)));
}

const int64_t kDosAsUtc = 1744723528;  // the entries' DOS time, 2025-04-15 13:25:28, as UTC
const int64_t kT = 1700000000;         // 2023-11-14 22:13:20 UTC
const int64_t kYear2150 = 5680281600;  // past what a DOS date holds
const int64_t kYear1938 = -1000000000; // before 1980 and 1970: the field's time is signed

// The zone of the user who unzips: nine hours east of the builder's UTC.
class OtherZone : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTempDir();
#ifndef _WIN32
    const char *tz = getenv("TZ");
    hadZone = tz != nullptr;
    if (tz) savedZone = tz;
    setenv("TZ", "JST-9", 1);
    tzset();
#endif
  }
  void TearDown() override {
#ifndef _WIN32
    if (hadZone)
      setenv("TZ", savedZone.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
#endif
  }
  std::string dir;
  bool hadZone = false;
  std::string savedZone;
};

TEST_F(OtherZone, ExtraFieldTimesAreTakenAsUtcAndBadFieldsAreIgnored) {
  struct Case {
    const char *name;
    std::string extra;
    int64_t seconds;  // -1: the time of the entry without any field
    uint32_t hundredNs;
  };
  const std::string unicodePath = Record(0x7075, "\x01" + U32(0) + "x");
  const Case cases[] = {
      {"neither", "", -1, 0},
      {"unix", UnixField((int32_t)kT), kT, 0},
      {"ntfs", NtfsField(Ticks(kT, 1234567)), kT, 1234567},
      {"both-ntfs-wins", UnixField((int32_t)kT - 100) + NtfsField(Ticks(kT)), kT, 0},
      {"among-others", unicodePath + UnixField((int32_t)kT) + Record(0xCAFE, ""), kT, 0},
      // The field runs over several of the pieces it is read in.
      {"long-field", Record(0xCAFE, std::string(1000, 'z')) + UnixField((int32_t)kT), kT, 0},
      {"ntfs-other-tag-first",
       Record(0x000A, U32(0) + U16(2) + U16(0) + U16(1) + U16(24) + U64(Ticks(kT)) +
                          std::string(16, 0)),
       kT, 0},
      {"before-1980", UnixField((int32_t)kYear1938), kYear1938, 0},
      {"after-2107", NtfsField(Ticks(kYear2150)), kYear2150, 0},
      {"unix-without-modification-time", Record(0x5455, "\x02" + U32((uint32_t)kT)), -1, 0},
      {"unix-too-short", Record(0x5455, "\x01\x00"), -1, 0},
      {"ntfs-zero-falls-back-to-unix", UnixField((int32_t)kT) + NtfsField(0), kT, 0},
      {"ntfs-tag-past-its-record", Record(0x000A, U32(0) + U16(1) + U16(24) + U64(Ticks(kT))), -1,
       0},
      // A record that runs past the field's end makes the whole field
      // untrusted, also the good record before it.
      {"record-past-the-end", UnixField((int32_t)kT) + U16(0xCAFE) + U16(50) + "abc", -1, 0},
      {"time-record-past-the-end", U16(0x5455) + U16(5) + "\x01" + "ab", -1, 0},
      {"stray-bytes-at-the-end", UnixField((int32_t)kT) + std::string(2, '\0'), -1, 0},
  };
  std::vector<TestEntry> entries;
  for (const Case &c : cases) {
    entries.push_back({std::string(c.name) + ".txt", c.name});
    entries.back().extra = c.extra;
  }
  std::string image = dir + "/sfx.exe", out = dir + "/out";
  WriteFile(image, BuildImageFromEntries(entries));
  RunResult r = RunImage(image, out);
  ASSERT_EQ(r.code, RUN_COMPLETED);
  int64_t local = ModifiedTime(out + "/neither.txt");
#ifndef _WIN32
  EXPECT_EQ(local, kDosAsUtc - 9 * 3600);
#endif
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = out + "/" + c.name + ".txt";
    // Every field is passed whole: the walk goes on at the entry's data.
    EXPECT_EQ(ReadFile(path), c.name);
#ifdef _WIN32
    // The C library's stat tells only times from 1970 to 2106 (under Wine
    // it gives another time for the rest), whatever the file holds.
    if (c.seconds < -1 || c.seconds > 0xFFFFFFFFLL) continue;
#endif
    // A 32-bit build's stat (this file's, not the backend's, which keeps
    // 64-bit times) cannot tell a time outside 1901 to 2038.
    if (sizeof(time_t) == 4 && (c.seconds < INT32_MIN || c.seconds > INT32_MAX)) continue;
    EXPECT_EQ(ModifiedTime(path), c.seconds == -1 ? local : c.seconds);
#ifndef _WIN32
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    if (c.seconds != -1) {
      EXPECT_EQ(st.st_mtim.tv_nsec, (long)c.hundredNs * 100);
    }
#endif
  }
}

}  // namespace
