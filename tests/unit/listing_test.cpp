// What a listing of the archive shows is what a run extracts: a folder
// entry's data is never read as records, and local headers that the central
// directory does not list (or listed entries the walk never met) end the run
// as a damaged archive.  Spanned sets are in tests/interop/test_span.py.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "common/abort.h"
#include "platform/platform.h"
#include "tests/unit/support.h"

namespace {

// What the unzip folder holds, every file and folder below it by name.
std::set<std::string> Tree(const std::string &folder) {
  std::set<std::string> names;
  std::error_code error;
  for (auto &e : std::filesystem::recursive_directory_iterator(folder, error))
    names.insert(e.path().lexically_relative(folder).generic_string() +
                 (e.is_directory() ? "/" : ""));
  return names;
}

// The local record (header, name, data) of one entry, as a writer would
// put it into the archive.
std::string LocalRecord(const TestEntry &entry) {
  std::string archive = BuildArchive({entry}, 0);
  return archive.substr(0, archive.find(std::string("PK\1\2", 4)));
}

class Listing : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTempDir();
    image = dir + "/sfx.exe";
    out = dir + "/out";
  }
  void TearDown() override { RemoveTree(dir); }
  RunResult ExtractArchive(const std::string &archive) {
    RemoveTree(out);
    WriteFile(image, BuildImage(archive, ImageLayout()));
    return RunImage(image, out);
  }
  std::string dir, image, out;
};

// A name ending in "\" is a file to every ZIP reader and a folder to the
// stub: its stored bytes, a whole local record, are what a listing shows as
// the file's content, and must not be extracted as an entry of their own.
TEST_F(Listing, AFolderEntrysDataIsPassedOverNeverReadAsRecords) {
  TestEntry smuggledSetup{"zz\\", LocalRecord({"setup.exe", "MZ smuggled program"})};
  TestEntry smuggledText{"x\\", LocalRecord({"hidden.txt", "not in any listing"})};
  TestEntry deflatedFolder{"x/", LocalRecord({"hidden.txt", "not in any listing"})};
  deflatedFolder.method = 8;  // the method does not matter: the data is not decoded
  TestEntry withDescriptor = smuggledText;
  withDescriptor.descriptor = true;
  const struct {
    const char *what;
    TestEntry folder;
    std::set<std::string> tree;
  } cases[] = {
      {"zz\\ holding setup.exe", smuggledSetup, {"zz/", "readme.txt"}},
      {"x\\ holding hidden.txt", smuggledText, {"x/", "readme.txt"}},
      {"x/ with data", deflatedFolder, {"x/", "readme.txt"}},
      {"x\\ with a data descriptor", withDescriptor, {"x/", "readme.txt"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    RemoveTree(out);
    WriteFile(image, BuildImageFromEntries({c.folder, {"readme.txt", "listed"}}));
    RunResult r = RunImage(image, out);
    EXPECT_EQ(r.code, RUN_COMPLETED);
    EXPECT_TRUE(r.boxes.empty()) << r.boxes[0].text;
    EXPECT_EQ(r.files, 1u);
    EXPECT_EQ(Tree(out), c.tree);
    EXPECT_EQ(ReadFile(out + "/readme.txt"), "listed");
  }
}

TEST_F(Listing, LocalEntriesTheCentralDirectoryDoesNotListEndTheRunAsDamaged) {
  ImageLayout layout;
  uint32_t base = ImageArchiveOffset(layout);
  std::vector<TestEntry> entries = {{"a.txt", "first"}, {"b.txt", "second"}, {"c.txt", "third"}};
  const std::string archive = BuildArchive(entries, base);
  const size_t b = archive.find(std::string("PK\3\4", 4), 4);
  const size_t central = archive.find(std::string("PK\1\2", 4));
  const size_t bCentral = archive.find(std::string("PK\1\2", 4), central + 4);
  const size_t cCentral = archive.find(std::string("PK\1\2", 4), bCentral + 4);
  const size_t end = archive.find(std::string("PK\5\6", 4));
  const std::string unlisted = LocalRecord({"setup.exe", "never listed"});
  // b.txt's header listed a second time, under another name; the end
  // record counts it.
  std::string bAgain = archive.substr(bCentral, cCentral - bCentral);
  bAgain[46] = 'x';
  std::string twice = archive.substr(0, end) + bAgain + archive.substr(end);
  twice[end + bAgain.size() + 8]++;
  twice[end + bAgain.size() + 10]++;
  twice[end + bAgain.size() + 12] = (char)(twice[end + bAgain.size() + 12] + bAgain.size());
  auto patched = [&](size_t at, const std::string &bytes) {
    std::string a = archive;
    a.replace(at, bytes.size(), bytes);
    return a;
  };
  const struct {
    const char *what;
    std::string archive;
    std::set<std::string> extracted;  // the files on disk when the run ends
  } cases[] = {
      {"a local record between two listed ones",
       archive.substr(0, b) + unlisted + archive.substr(b), {}},
      {"a local record between the central records",
       archive.substr(0, bCentral) + unlisted + archive.substr(bCentral), {}},
      {"a listed entry without its local record",
       archive.substr(0, b) + archive.substr(archive.find(std::string("PK\3\4", 4), b + 4)), {}},
      {"a central record more", archive.substr(0, end) + archive.substr(bCentral, cCentral - bCentral) +
                                    archive.substr(end),
       {}},
      {"one local header listed under two names", twice, {"a.txt", "b.txt", "c.txt"}},
      {"another name in the central record", patched(bCentral + 46, "B"), {"a.txt"}},
      {"another size in the central record", patched(bCentral + 24, "\x07"), {"a.txt"}},
      {"another CRC in the central record", patched(bCentral + 16, "\x01\x02"), {"a.txt"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = ExtractArchive(c.archive);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.code, ABORT_ERROR);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].text, kDamaged);
    EXPECT_EQ(r.boxes[0].style, (UINT)(MB_OK | MB_ICONERROR));
    EXPECT_EQ(Tree(out), c.extracted);
  }
}

// The end record's directory offset, made `offset`.
std::string WithDirectoryOffset(std::string archive, uint32_t offset) {
  size_t end = archive.rfind(std::string("PK\5\6", 4));
  for (int i = 0; i < 4; i++) archive[end + 16 + i] = (char)(offset >> (8 * i));
  return archive;
}

// Every other reader finds the archive through the last end record in the
// file, and each entry at the local header its central header points to:
// three ways to show readers one file and give the walk another, each
// refused before anything is written.
TestEntry Renamed(TestEntry entry, const std::string &local, const std::string &central) {
  entry.extra = local;
  entry.centralExtra = central;
  return entry;
}

TEST_F(Listing, AnArchiveThatShowsReadersOneThingAndTheWalkAnotherWritesNothing) {
  ImageLayout layout;
  const uint32_t base = ImageArchiveOffset(layout);
  const TestEntry shown{"readme.txt", "shown"};
  const std::string finished = BuildImage(BuildArchive({shown}, base), layout);
  // A listed local header hidden in the extra field of an unlisted one
  // with the listed name, whose other data has the listed CRC and sizes.
  const std::string inner = LocalRecord(shown);
  TestEntry outer{"readme.txt", "other"};
  outer.crc = ReferenceCrc("shown");
  outer.extra = std::string("\x99\x99", 2) + (char)inner.size() + '\0' + inner;
  const std::string outerRecord = LocalRecord(outer);
  const uint32_t innerAt = base + 30 + 10 + 4;
  std::string listing = BuildArchive({shown}, innerAt);
  listing = WithDirectoryOffset(listing.substr(inner.size()), base + (uint32_t)outerRecord.size());
  const std::string unlisted = LocalRecord({"payload.bat", "run me"});
  const struct {
    const char *what;
    std::string image;
  } cases[] = {
      {"a second archive after a finished image",
       finished + BuildArchive({{"payload.bat", "run me"}}, (uint32_t)finished.size())},
      {"the listed header inside an unlisted one's extra field",
       BuildImage(outerRecord + listing, layout)},
      {"an unlisted entry ahead of the listed one",
       BuildImage(unlisted + BuildArchive({shown}, base + (uint32_t)unlisted.size()), layout)},
      {"the end record once more at the end", finished + finished.substr(finished.size() - 22)},
      // A Unicode path record names the entry to readers and to the run:
      // one in a single header, or two that differ, would name two files.
      {"a Unicode path record in the local header only",
       BuildImage(BuildArchive({Renamed(shown, UnicodePath("readme.txt", "payload.bat"), "")},
                               base), layout)},
      {"a Unicode path record in the central header only",
       BuildImage(BuildArchive({Renamed(shown, "", UnicodePath("readme.txt", "payload.bat"))},
                               base), layout)},
      {"Unicode path records of two names",
       BuildImage(BuildArchive({Renamed(shown, UnicodePath("readme.txt", "payload.bat"),
                                        UnicodePath("readme.txt", "readme.txt"))},
                               base), layout)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    RemoveTree(out);
    WriteFile(image, c.image);
    RunResult r = RunImage(image, out);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.code, ABORT_ERROR);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].text, kDamaged);
    EXPECT_EQ(Tree(out), std::set<std::string>{});
  }
}

// A self-extractor's offsets may count from the archive's start instead of
// the file's: readers take the one shift from where the directory really
// is, and so does the run.
TEST_F(Listing, OffsetsCountedFromTheArchivesStartAreNoDamage) {
  std::vector<TestEntry> entries = {{"a.txt", "first"}, {"d/", ""}, {"d/b.txt", "second"}};
  WriteFile(image, BuildImage(BuildArchive(entries, 0), ImageLayout()));
  RunResult r = RunImage(image, out);
  EXPECT_EQ(r.code, RUN_COMPLETED);
  EXPECT_TRUE(r.boxes.empty());
  EXPECT_EQ(Tree(out), (std::set<std::string>{"a.txt", "d/", "d/b.txt"}));
  EXPECT_EQ(ReadFile(out + "/d/b.txt"), "second");
}

// The central directory may list the entries in another order than the file
// holds them (writers that update an archive in place do): that is no
// damage.
TEST_F(Listing, ACentralDirectoryInAnotherOrderIsNoDamage) {
  ImageLayout layout;
  std::vector<TestEntry> entries = {{"a.txt", "first"}, {"d/", ""}, {"d/b.txt", "second"}};
  std::string archive = BuildArchive(entries, ImageArchiveOffset(layout));
  size_t first = archive.find(std::string("PK\1\2", 4));
  size_t end = archive.find(std::string("PK\5\6", 4));
  size_t second = archive.find(std::string("PK\1\2", 4), first + 4);
  std::string reordered = archive.substr(0, first) + archive.substr(second, end - second) +
                          archive.substr(first, second - first) + archive.substr(end);
  RunResult r = ExtractArchive(reordered);
  EXPECT_EQ(r.code, RUN_COMPLETED);
  EXPECT_TRUE(r.boxes.empty());
  EXPECT_EQ(Tree(out), (std::set<std::string>{"a.txt", "d/", "d/b.txt"}));
}

}  // namespace
