// Extraction runs over encrypted entries: stored and deflated, with and
// without a data descriptor, next to each other and to plain entries; and
// each way a password can be missing or wrong.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "codec/zipcrypt.h"
#include "common/abort.h"
#include "extract/walker.h"
#include "tests/unit/support.h"

namespace {

std::string RawDeflate(const std::string &in) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, (uLong)in.size()), '\0');
  z.next_in = (Bytef *)in.data();
  z.avail_in = (uInt)in.size();
  z.next_out = (Bytef *)&out[0];
  z.avail_out = (uInt)out.size();
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Text that deflates to several 2048-byte chunks, so the decoder's
// read-ahead runs across refills of decrypted bytes.
std::string Text(size_t n) {
  std::string s;
  uint32_t x = 7;
  while (s.size() < n) {
    x = x * 1103515245u + 12345u;
    s += "word" + std::to_string((x >> 16) % 997) + ((x >> 8) % 9 ? " " : ".\n");
  }
  s.resize(n);
  return s;
}

TestEntry Sealed(const std::string &name, const std::string &plain, bool deflated = false,
                 bool descriptor = false, const std::string &password = "secret") {
  TestEntry e{name, deflated ? RawDeflate(plain) : plain, (uint16_t)(deflated ? 8 : 0)};
  e.crc = ReferenceCrc(plain);
  e.uncompressedSize = (int64_t)plain.size();
  e.descriptor = descriptor;
  e.password = password;
  return e;
}

class Encrypted : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTempDir();
    image = dir + "/sfx.exe";
    out = dir + "/out";
  }
  void TearDown() override { HoldPassword(nullptr); }
  RunResult Extract(const std::vector<TestEntry> &entries, const char *password) {
    RemoveTree(out);
    ImageLayout layout;
    layout.flags = 0x100;  // SFX_ENCRYPTED
    WriteFile(image, BuildImageFromEntries(entries, layout));
    HoldPassword(password);
    return RunImage(image, out);
  }
  std::string dir, image, out;
};

TEST_F(Encrypted, TheRightPasswordExtractsEveryKindOfEntry) {
  std::string big = Text(300000), small = "hello world\n";
  struct Row {
    const char *what;
    std::vector<TestEntry> entries;
  } rows[] = {
      {"stored", {Sealed("a.txt", small)}},
      {"stored, over several chunks", {Sealed("big.txt", big)}},
      {"deflated", {Sealed("big.txt", big, true)}},
      {"stored with a descriptor (check against the time)", {Sealed("a.txt", small, false, true)}},
      {"deflated with a descriptor", {Sealed("big.txt", big, true, true)}},
      {"empty file: the header alone", {Sealed("empty.txt", "")}},
      {"two in a row: each starts from the password",
       {Sealed("a.txt", small, true), Sealed("big.txt", big, true, true)}},
      {"plain and encrypted mixed",
       {TestEntry{"plain1.txt", "not secret"}, Sealed("a.txt", small), TestEntry{"dir/", ""},
        TestEntry{"dir/plain2.txt", "open"}, Sealed("dir/big.txt", big, true)}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    RunResult r = Extract(row.entries, "secret");
    EXPECT_EQ(r.code, RUN_COMPLETED);
    EXPECT_TRUE(r.boxes.empty());
    for (const TestEntry &e : row.entries) {
      if (e.name.back() == '/') continue;
      std::string want = e.password.empty() ? e.data : e.name.find("big") != std::string::npos ? big
                         : e.name.find("empty") != std::string::npos ? "" : small;
      EXPECT_TRUE(ReadFile(out + "/" + e.name) == want) << e.name;  // no dump of 300 KB
    }
  }
}

// The cipher takes the password's bytes in the ANSI page, as writers on
// Windows made them: a password read as UTF-8 (the NT family's wide
// command line) is spelled in the page first.
TEST_F(Encrypted, APasswordIsTakenInThePagesSpelling) {
  std::vector<TestEntry> entries = {Sealed("a.txt", "hello", false, false, "Caf\xE9")};
  ImageLayout layout;
  layout.flags = 0x100;  // SFX_ENCRYPTED
  WriteFile(image, BuildImageFromEntries(entries, layout));
  for (bool utf8Texts : {true, false}) {
    SCOPED_TRACE(utf8Texts ? "UTF-8 texts" : "ANSI texts");
    TextForm form(utf8Texts);
    RemoveTree(out);
    RunResult r = RunImage(image, out, {}, false,
                           utf8Texts ? "-password Caf\xC3\xA9" : "-password Caf\xE9");
    EXPECT_EQ(r.code, RUN_COMPLETED);
    EXPECT_TRUE(r.boxes.empty()) << r.boxes[0].text;
    EXPECT_EQ(ReadFile(out + "/a.txt"), "hello");
  }
}

// A password other than "secret" whose check byte still matches the entry's
// header: the one wrong password in 256 that the header cannot tell.
std::string PasswordPassingTheCheck(const std::string &plain) {
  std::string sealed = SealForTest(plain, "secret", (uint8_t)(ReferenceCrc(plain) >> 24));
  for (int i = 0;; i++) {
    std::string guess = "guess" + std::to_string(i);
    InitKeys(guess.c_str());
    std::string header = sealed.substr(0, 12);
    DecryptBytes((uint8_t *)&header[0], 12);
    if ((uint8_t)header[11] == (uint8_t)(ReferenceCrc(plain) >> 24)) return guess;
  }
}

TEST_F(Encrypted, AMissingOrWrongPasswordEndsTheRun) {
  std::string data = Text(5000);
  std::string passing = PasswordPassingTheCheck(data);
  struct Row {
    const char *what;
    TestEntry entry;
    const char *password;
    std::string text;  // "@" stands for the unzip folder's Windows path
    bool fileStays;
  } rows[] = {
      {"no password held", Sealed("s.txt", data), nullptr, "No password specified", false},
      {"wrong password", Sealed("s.txt", data), "Secret", "Incorrect password specified", false},
      {"wrong password, descriptor", Sealed("s.txt", data, true, true), "x",
       "Incorrect password specified", false},
      {"wrong password passing the check byte", Sealed("s.txt", data), passing.c_str(),
       "ZIP damaged: file @\\s.txt: Bad CRC", true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    RunResult r = Extract({TestEntry{"first.txt", "kept"}, row.entry}, row.password);
    EXPECT_EQ(r.code, ABORT_ERROR);
    ASSERT_EQ(r.boxes.size(), 1u);
    std::string expected = row.text;
    size_t at = expected.find('@');
    if (at != std::string::npos) expected.replace(at, 1, WinPath(out));
    EXPECT_EQ(r.boxes[0].text.substr(0, expected.size()), expected);
    EXPECT_EQ(ReadFile(out + "/first.txt"), "kept");
    EXPECT_EQ(Exists(out + "/s.txt"), row.fileStays);
  }
}

// An encrypted entry shorter than its own 12-byte header is damaged: the
// size must not wrap around to read on past the entry.
TEST_F(Encrypted, AnEntryShorterThanItsHeaderIsAReadError) {
  ImageLayout layout;
  layout.flags = 0x100;
  TestEntry e = Sealed("short.txt", "");
  std::string archive = BuildArchive({e, TestEntry{"next.txt", "after"}}, ImageArchiveOffset(layout));
  // Compressed size 12 -> 11, in the local header and its listing alike:
  // the twelfth byte is then read as the start of the next record.
  archive[18] = 11;
  archive[archive.find(std::string("PK\1\2", 4)) + 20] = 11;
  WriteFile(image, BuildImage(archive, layout));
  HoldPassword("secret");
  RunResult r = RunImage(image, out);
  EXPECT_EQ(r.code, ABORT_ERROR);
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(r.boxes[0].text, "Error reading " + WinPath(image) +
                                 ".  Possible cause: bad disk or file transfer error. <14>");
  EXPECT_FALSE(Exists(out + "/short.txt"));
}

}  // namespace
