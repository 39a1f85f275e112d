// The mark of the web: an image that carries a zone identifier passes it on
// to every file a run creates.  Through the platform table on both
// backends, and on the host's own streams (extended attributes).
#include <gtest/gtest.h>
#include <string.h>

#ifndef _WIN32
#include <errno.h>
#include <sys/xattr.h>
#endif

#include "common/abort.h"
#include "platform/platform.h"
#include "tests/unit/support.h"

namespace {

const char kMark[] = "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://example.com/setup.exe\r\n";

std::string ImageMark;  // what the image's stream holds; empty: no stream
std::string ImagePath;
struct Written {
  std::string path, name, data;
};
std::vector<Written> Marks;

uint32_t FakeRead(const char *path, const char *name, void *buffer, uint32_t size) {
  EXPECT_EQ(std::string(path), ImagePath);
  EXPECT_STREQ(name, "Zone.Identifier");
  uint32_t n = ImageMark.size() < size ? (uint32_t)ImageMark.size() : size;
  memcpy(buffer, ImageMark.data(), n);
  return n;
}

bool FakeWrite(const char *path, const char *name, const void *data, uint32_t size) {
  Marks.push_back({path, name, std::string((const char *)data, size)});
  return true;
}

class ZoneMark : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTempDir();
    image = dir + "/sfx.exe";
    out = dir + "/out";
    ImagePath = WinPath(image);
    Marks.clear();
    saved = Plat;
    Plat.ReadNamedStream = FakeRead;
    Plat.WriteNamedStream = FakeWrite;
  }
  void TearDown() override {
    Plat = saved;
    RemoveTree(dir);
  }
  std::vector<std::string> MarkedFiles(const std::string &expected) {
    std::vector<std::string> files;
    for (const Written &w : Marks) {
      EXPECT_EQ(w.name, "Zone.Identifier");
      EXPECT_EQ(w.data, expected);
      files.push_back(w.path);
    }
    return files;
  }
  std::string dir, image, out;
  PlatformTable saved;
};

TEST_F(ZoneMark, EveryFileTheRunCreatesGetsTheImagesMark) {
  ImageMark = kMark;
  MakeDir(out);
  WriteFile(out + "/kept.txt", "old");
  TestEntry bad{"bad.txt", "damaged"};
  bad.crc = 0x12345678;
  WriteFile(image, BuildImageFromEntries(
                       {{"d/", ""}, {"d/a.txt", "a"}, {"empty.bin", ""}, {"kept.txt", "new"}, bad}));
  // kept.txt is kept at the overwrite question: not created, not marked; the
  // damaged file stays on disk, and so does its mark.
  RunResult r = RunImage(image, out, {IDNO});
  EXPECT_EQ(r.code, ABORT_ERROR);
  std::string folder = WinPath(out);
  EXPECT_EQ(MarkedFiles(kMark), (std::vector<std::string>{folder + "\\d\\a.txt",
                                                           folder + "\\empty.bin",
                                                           folder + "\\bad.txt"}));
  EXPECT_EQ(ReadFile(out + "/kept.txt"), "old");
}

// A file the run leaves half-written (a full disk, an abort) is marked too.
int32_t (*realWrite)(PlatFile, const void *, uint32_t);
int32_t ShortWrite(PlatFile f, const void *b, uint32_t n) { return realWrite(f, b, n / 2); }

TEST_F(ZoneMark, AFileLeftHalfWrittenIsMarked) {
  ImageMark = kMark;
  WriteFile(image, BuildImageFromEntries({{"w.bin", std::string(5000, 'w')}}));
  realWrite = Plat.Write;
  Plat.Write = ShortWrite;
  RunResult r = RunImage(image, out);
  Plat.Write = realWrite;
  EXPECT_EQ(r.code, ABORT_ERROR);
  EXPECT_EQ(MarkedFiles(kMark), std::vector<std::string>{WinPath(out) + "\\w.bin"});
}

TEST_F(ZoneMark, AnImageWithoutAMarkMarksNothing) {
  ImageMark.clear();
  WriteFile(image, BuildImageFromEntries({{"a.txt", "a"}, {"b.txt", "b"}}));
  RunResult r = RunImage(image, out);
  EXPECT_EQ(r.code, RUN_COMPLETED);
  EXPECT_TRUE(Marks.empty());
}

// A mark longer than the stub keeps is passed on in whole lines.
TEST_F(ZoneMark, ALongMarkIsPassedOnInWholeLines) {
  std::string longMark = "[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=https://example.com/" +
                         std::string(3000, 'r') + "\r\nHostUrl=https://example.com/" +
                         std::string(3000, 'h') + "\r\n";
  ImageMark = longMark;
  WriteFile(image, BuildImageFromEntries({{"a.txt", "a"}}));
  RunResult r = RunImage(image, out);
  EXPECT_EQ(r.code, RUN_COMPLETED);
  EXPECT_EQ(MarkedFiles(longMark.substr(0, longMark.find("HostUrl"))),
            std::vector<std::string>{WinPath(out) + "\\a.txt"});
}

#ifndef _WIN32
// The host backend keeps a named stream as the extended attribute
// "user.<name>"; where the file system has none, nothing is marked.
std::string Attribute(const std::string &path) {
  char value[8192];
  ssize_t n = getxattr(path.c_str(), "user.Zone.Identifier", value, sizeof value);
  return n < 0 ? std::string("(none)") : std::string(value, (size_t)n);
}

TEST_F(ZoneMark, OnTheHostTheMarkIsAnExtendedAttribute) {
  Plat = saved;
  WriteFile(image, BuildImageFromEntries({{"d/", ""}, {"d/a.txt", "a"}, {"b.bin", "b"}}));
  if (setxattr(image.c_str(), "user.Zone.Identifier", kMark, strlen(kMark), 0) != 0)
    GTEST_SKIP() << "the file system keeps no extended attributes: " << strerror(errno);
  RunResult r = RunImage(image, out);
  EXPECT_EQ(r.code, RUN_COMPLETED);
  EXPECT_EQ(Attribute(out + "/d/a.txt"), kMark);
  EXPECT_EQ(Attribute(out + "/b.bin"), kMark);
  EXPECT_EQ(Attribute(out + "/d"), "(none)");  // folders are not marked

  removexattr(image.c_str(), "user.Zone.Identifier");
  RemoveTree(out);
  r = RunImage(image, out);
  EXPECT_EQ(r.code, RUN_COMPLETED);
  EXPECT_EQ(Attribute(out + "/b.bin"), "(none)");
}
#endif

}  // namespace
