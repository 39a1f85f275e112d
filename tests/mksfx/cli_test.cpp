// The command as a whole: options, the output file, and what is left behind
// when something fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli.hpp"
#include "codec/zipcrypt.h"
#include "paramblock.hpp"
#include "support.hpp"

using namespace mksfx;
using namespace mksfx_test;

namespace {

namespace fs = std::filesystem;

struct Result {
  int status;
  std::string out, err;
};

Result run_command(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = run(args, out, err);
  return {status, out.str(), err.str()};
}

TEST(ParseOptions, FlagsAndValues) {
  struct Case {
    std::vector<std::string> args;
    std::uint32_t flags;
    int level;
  };
  // The stub check leaves the PE headers out unless told otherwise, so that
  // a signed image still passes it.
  const std::uint32_t A = SFX_CRC_AFTER_HEADERS;
  const Case cases[] = {
      {{"--overwrite"}, A | SFX_OVERWRITE, 6},
      {{"--auto"}, A | SFX_AUTO, 6},
      {{"--crc-after-headers"}, A, 6},
      {{"--crc-whole-file"}, 0, 6},
      {{"--install-verb"}, A | SFX_INSTALL_VERB, 6},
      {{"--setup-title"}, A | SFX_SETUP_TITLE, 6},
      {{"--ok-cancel"}, A | SFX_OK_CANCEL, 6},
      {{"--question", "--message", "Sure?"}, A | SFX_STARTUP_QUESTION, 6},
      {{"--caption", "Title"}, A | SFX_CUSTOM_CAPTION, 6},
      {{"--caption="}, A | SFX_CUSTOM_CAPTION, 6},  // an empty caption is still a caption
      {{"--run", "setup.exe", "--run-params", "/q"}, A | SFX_RUN_COMMAND, 6},
      {{"--silent"}, A | SFX_SILENT, 6},
      {{"--wait", "--run", "setup.exe"}, A | SFX_RUN_COMMAND | SFX_WAIT, 6},
      // An installer waits for its command before it removes the folder.
      {{"--temp", "--run", "setup.exe"}, A | SFX_RUN_COMMAND | SFX_TEMP_FOLDER | SFX_WAIT, 6},
      {{"--store"}, A, 0},
      {{"--level", "9"}, A, 9},
      {{"--level=1"}, A, 1},
      {{"--store", "--level", "3"}, A, 3},
      {{"--no-crc", "--auto", "--overwrite"}, SFX_AUTO | SFX_OVERWRITE, 6},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", "out.exe", "in"});
    SCOPED_TRACE(c.args[0]);
    const Options o = parse_options(args);
    EXPECT_EQ(o.settings.flags, c.flags);
    EXPECT_EQ(o.level, c.level);
    EXPECT_EQ(o.settings.stub_crc, c.args[0] != "--no-crc");
  }
  const Options o = parse_options({"--folder", "C:\\x", "--message=m", "--info", "i", "--caption",
                                   "c", "--stub", "s.exe", "--output", "o.exe", "--", "-dash"});
  EXPECT_EQ(o.settings.texts.folder, "C:\\x");
  EXPECT_EQ(o.settings.texts.message, "m");
  EXPECT_EQ(o.settings.texts.info, "i");
  EXPECT_EQ(o.settings.texts.caption, "c");
  const Options r = parse_options({"--run=setup.exe", "--run-params", "/q x", "-o", "o", "in"});
  EXPECT_EQ(r.settings.texts.run_command, "setup.exe");
  EXPECT_EQ(r.settings.texts.run_params, "/q x");
  EXPECT_EQ(o.stub, "s.exe");
  EXPECT_EQ(o.output, "o.exe");
  EXPECT_EQ(o.inputs, std::vector<std::string>{"-dash"});
  EXPECT_EQ(parse_options({"-o", "o", "--zip", "a.zip"}).zip, "a.zip");
}

TEST(ParseOptions, Errors) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"in"}, "no output file"},
      {{"-o", "o.exe"}, "no inputs"},
      {{"-o", "o.exe", "--zip", "a.zip", "in"}, "give no other inputs"},
      {{"-o", "o.exe", "--zip", "a.zip", "--store"}, "do not apply to --zip"},
      {{"-o", "o.exe", "--level", "10", "in"}, "0 to 9"},
      {{"-o", "o.exe", "--level", "x", "in"}, "0 to 9"},
      {{"-o", "o.exe", "--bogus", "in"}, "unknown option --bogus"},
      {{"-o", "o.exe", "in", "--caption"}, "--caption needs a value"},
      {{"-o", "o.exe", "--question", "in"}, "--question asks the --message text"},
      {{"-o", "o.exe", "--codepage", "437", "in"}, "not a Windows ANSI code page"},
      {{"-o", "o.exe", "--codepage=utf8", "in"}, "takes a code page number"},
      {{"-o", "o.exe", "--span", "0", "in"}, "from 1 to 2147483647"},
      {{"-o", "o.exe", "--span", "1.44M", "in"}, "from 1 to 2147483647"},
      {{"-o", "o.exe", "--span=2147483648", "in"}, "from 1 to 2147483647"},
      {{"-o", "o.exe", "--span-exe", "in"}, "--span-exe needs --span SIZE"},
      {{"-o", "o.exe", "--zip", "a.zip", "--password", "pw"}, "--password does not apply to --zip"},
      {{"-o", "o.exe", "--password", "", "in"}, "--password needs a text"},
      {{"-o", "o.exe", "--password", std::string(255, 'p'), "in"}, "reads at most 254"},
      {{"-o", "o.exe", "--password", std::string("a\0b", 3), "in"}, "NUL"},
      {{"-o", "o.exe", "--run", "", "in"}, "--run needs a command"},
      {{"-o", "o.exe", "--run-params", "/q", "in"}, "--run-params gives the parameters"},
      {{"-o", "o.exe", "--wait", "in"}, "--wait waits for the --run command"},
      {{"-o", "o.exe", "--temp", "in"}, "--temp runs the --run command"},
      {{"-o", "o.exe", "--temp", "--run", "s.exe", "--folder", "C:\\x", "in"},
       "--folder does not apply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      parse_options(c.args);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(Run, HelpPrintsUsage) {
  const Result r = run_command({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("usage: mksfx"), std::string::npos);
}

class RunInFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    write_bytes(t.file("stub.exe"), make_fake_pe());
    fs::create_directories(t.file("in/sub"));
    write_text(t.file("in/a.txt"), std::string(1000, 'a'));
    write_text(t.file("in/sub/b.txt"), "b");
  }
  std::vector<std::string> args(std::vector<std::string> more) const {
    std::vector<std::string> a = {"--stub", t.file("stub.exe"), "-o", t.file("out.exe")};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  TempDir t;
};

TEST_F(RunInFolder, WritesAFinishedImage) {
  const Result r = run_command(args({"--caption", "C", "--auto", t.file("in")}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(list_dir(t.path), (std::vector<std::string>{"in", "out.exe", "stub.exe"}));
  const Bytes image = read_file(t.file("out.exe"));
  EXPECT_EQ(le(image, kFakeBlockOffset + kPbCompleteMarker, 2), 0xFFFFu);
  EXPECT_EQ(le(image, kFakeBlockOffset + kPbFlags, 4),
            SFX_CRC_AFTER_HEADERS | SFX_CUSTOM_CAPTION | SFX_AUTO);
  const auto entries = read_entries(image, le(image, kFakeBlockOffset + kPbEndRecordOffset, 4));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].name, "sub/b.txt");
  EXPECT_EQ(contents(entries[0]), Bytes(1000, 'a'));
}

TEST_F(RunInFolder, SameInputsSameBytes) {
  ASSERT_EQ(run_command(args({t.file("in")})).status, 0);
  const Bytes first = read_file(t.file("out.exe"));
  ASSERT_EQ(run_command(args({t.file("in")})).status, 0);
  EXPECT_EQ(read_file(t.file("out.exe")), first);
}

TEST_F(RunInFolder, FailuresLeaveNoFileBehind) {
  FakePe no_signature, two_signatures, no_room;
  no_signature.signature_copies = 0;
  two_signatures.signature_copies = 2;
  no_room.size_of_headers = 0x1EF;  // one byte short of a third section header
  write_bytes(t.file("no-sig.exe"), make_fake_pe(no_signature));
  write_bytes(t.file("two-sig.exe"), make_fake_pe(two_signatures));
  write_bytes(t.file("no-room.exe"), make_fake_pe(no_room));
  write_text(t.file("bad.zip"), "PK\x05\x06 not really");
  fs::create_directories(t.file("empty"));
  const std::vector<std::string> before = list_dir(t.path);

  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const std::string out = t.file("out.exe");
  const Case cases[] = {
      {{"--stub", t.file("no-sig.exe"), "-o", out, t.file("in")}, "signature not found"},
      {{"--stub", t.file("two-sig.exe"), "-o", out, t.file("in")}, "more than one"},
      {{"--stub", t.file("no-room.exe"), "-o", out, t.file("in")}, "no room"},
      {{"--stub", t.file("missing.exe"), "-o", out, t.file("in")}, "cannot read"},
      {args({"--zip", t.file("bad.zip")}), "--zip"},
      {args({t.file("in/nothing.txt")}), "cannot read"},
      {args({t.file("empty")}), "no entries"},
      {args({"--info", std::string(600, 'i'), t.file("in")}), "--info"},
      {args({"--span", "2000", t.file("in")}), "leaves no room for the archive on the first disk"},
      {args({"--span", "200000", "--span-exe", "--zip", t.file("bad.zip")}), "--zip"},
      {{"--stub", t.file("stub.exe"), t.file("in")}, "no output file"},
      {{"--stub", t.file("stub.exe"), "-o", t.file("no/such/dir/out.exe"), t.file("in")},
       "cannot write"},
      // Fails only at the final rename, after the temporary file is written.
      {{"--stub", t.file("stub.exe"), "-o", t.file("empty"), t.file("in")}, "cannot write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Result r = run_command(c.args);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err.rfind("mksfx: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(list_dir(t.path), before);
  }
}

TEST_F(RunInFolder, AFailedRunLeavesAnEarlierOutputAlone) {
  ASSERT_EQ(run_command(args({t.file("in")})).status, 0);
  const Bytes good = read_file(t.file("out.exe"));
  EXPECT_NE(run_command(args({t.file("in"), t.file("in/missing")})).status, 0);
  EXPECT_EQ(read_file(t.file("out.exe")), good);
  EXPECT_EQ(list_dir(t.path), (std::vector<std::string>{"in", "out.exe", "stub.exe"}));
}

// Each file behind its own 12-byte header from the random source; folders
// stay plain.  (Other tools read the result in the interop tests.)
TEST_F(RunInFolder, PasswordEncryptsEveryFile) {
  write_text(t.file("pw.txt"), "s3cret\r\n");
  std::vector<Bytes> headers;
  for (const char* how : {"--password", "--password-file"}) {
    SCOPED_TRACE(how);
    const std::string value = std::string(how) == "--password" ? "s3cret" : t.file("pw.txt");
    const Result r = run_command(args({how, value, t.file("in")}));
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes image = read_file(t.file("out.exe"));
    EXPECT_TRUE(le(image, kFakeBlockOffset + kPbFlags, 4) & SFX_ENCRYPTED);
    const auto entries = read_entries(image, le(image, kFakeBlockOffset + kPbEndRecordOffset, 4));
    ASSERT_EQ(entries.size(), 3u);
    for (const ZipEntryView& e : entries) {
      SCOPED_TRACE(e.name);
      const bool folder = e.name.back() == '/';
      EXPECT_EQ(e.flags, folder ? 0u : 1u);
      EXPECT_EQ(e.local_flags, e.flags);
      if (folder) continue;
      EXPECT_EQ(e.version_needed, 20u);
      // Decrypted with the password, the header ends in the CRC's high byte
      // and the rest is the stored or deflated data.
      Bytes data = e.data;
      ASSERT_GE(data.size(), 12u);
      InitKeys("s3cret");
      DecryptBytes(data.data(), static_cast<std::uint32_t>(data.size()));
      EXPECT_EQ(data[11], e.crc >> 24);
      headers.push_back(Bytes(e.data.begin(), e.data.begin() + 12));
      ZipEntryView plain = e;
      plain.data.assign(data.begin() + 12, data.end());
      plain.compressed -= 12;
      const Bytes got = contents(plain);
      EXPECT_EQ(reference_crc32(got.data(), got.size()), e.crc);
    }
  }
  // Two runs over the same files never share a header.
  ASSERT_EQ(headers.size(), 4u);
  EXPECT_NE(headers[0], headers[2]);
  EXPECT_NE(headers[1], headers[3]);
}

}  // namespace
