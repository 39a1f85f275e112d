// The command as a whole: options, the output file, and what is left behind
// when something fails.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "cli.hpp"
#include "codec/zipcrypt.h"
#include "paramblock.hpp"
#include "support.hpp"
#include "zipout.hpp"

using namespace mksfx;
using namespace mksfx_test;

namespace {

namespace fs = std::filesystem;

// What one call of run leaves behind: its exit status and the texts it wrote to its two streams,
// so a case can check each apart.
struct Result {
  int status;
  std::string out, err;
};

// Copies a string's characters into Bytes, so that a file read back as Bytes can be compared with
// a literal text.
Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Runs the command on string streams instead of the process's own; terminal is passed on to run,
// and the progress tests show that the percentage is written only when it is true.
Result run_command(const std::vector<std::string>& args, bool terminal = false) {
  std::ostringstream out, err;
  const int status = run(args, out, err, terminal);
  return {status, out.str(), err.str()};
}

// Each case gets "-o out.exe in" appended so that it parses as a complete command, and is then
// checked for its flag word, its level and whether the stub check is kept.
TEST(ParseOptions, FlagsAndValues) {
  struct Case {
    std::vector<std::string> args;
    std::uint32_t flags;
    int level;
  };
  // The stub check leaves the PE headers out unless told otherwise, so that
  // a signed image still passes it.
  const std::uint32_t A = SFX_CRC_AFTER_HEADERS;
  // The level is 6 in every case that names none, --store gives 0, --no-crc is the one case
  // without A, and --temp brings SFX_WAIT with it although --wait is not given.
  const Case cases[] = {
      {{"--overwrite"}, A | SFX_OVERWRITE, 6},
      {{"--auto"}, A | SFX_AUTO, 6},
      {{"--crc-after-headers"}, A, 6},
      {{"--crc-whole-file"}, 0, 6},
      {{"--install-verb", "--run", "setup.exe"}, A | SFX_INSTALL_VERB | SFX_RUN_COMMAND, 6},
      {{"--setup-title"}, A | SFX_SETUP_TITLE, 6},
      {{"--ok-cancel", "--question", "--message", "Go?"},
       A | SFX_OK_CANCEL | SFX_STARTUP_QUESTION, 6},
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
      {{"--level", "12"}, A, 12},
      {{"--no-crc", "--auto", "--overwrite"}, SFX_AUTO | SFX_OVERWRITE, 6},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", "out.exe", "in"});
    // The first argument names the case in a failure message; the cases are told apart by it.
    SCOPED_TRACE(c.args[0]);
    const Options o = parse_options(args);
    EXPECT_EQ(o.settings.flags, c.flags);
    EXPECT_EQ(o.level, c.level);
    // Only the case that starts with --no-crc turns the stub check off, so comparing the first
    // word is enough.
    EXPECT_EQ(o.settings.stub_crc, c.args[0] != "--no-crc");
  }
  // Takes values both after "=" and as the next word; "--" ends the options, so "-dash" is read as
  // an input rather than an unknown option.
  const Options o = parse_options({"--folder", "C:\\x", "--message=m", "--info", "i", "--caption",
                                   "c", "--stub", "s.exe", "--output", "o.exe", "--", "-dash"});
  EXPECT_EQ(o.settings.texts.folder, "C:\\x");
  EXPECT_EQ(o.settings.texts.message, "m");
  EXPECT_EQ(o.settings.texts.info, "i");
  EXPECT_EQ(o.settings.texts.caption, "c");
  // The "--run=" form gives the command, and a --run-params value holding a space stays one text.
  const Options r = parse_options({"--run=setup.exe", "--run-params", "/q x", "-o", "o", "in"});
  EXPECT_EQ(r.settings.texts.run_command, "setup.exe");
  EXPECT_EQ(r.settings.texts.run_params, "/q x");
  // These three checks read o, the parse above, not r.
  EXPECT_EQ(o.stub, "s.exe");
  EXPECT_EQ(o.output, "o.exe");
  EXPECT_EQ(o.inputs, std::vector<std::string>{"-dash"});
  // --zip with no other inputs is accepted, and its file is kept apart from the inputs.
  EXPECT_EQ(parse_options({"-o", "o", "--zip", "a.zip"}).zip, "a.zip");
}

// Every case must throw Error with the given text somewhere in its message; a parse that returns
// is a failure.
TEST(ParseOptions, Errors) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The password limit is 254 bytes, so 255 is refused; --span must be a plain number up to
  // 2147483647, so "1.44M" and 2147483648 both fail.
  const Case cases[] = {
      {{"in"}, "no output file"},
      {{"-o", "o.exe"}, "no inputs"},
      {{"-o", "o.exe", "--zip", "a.zip", "in"}, "give no other inputs"},
      {{"-o", "o.exe", "--zip", "a.zip", "--store"}, "do not apply to --zip"},
      {{"-o", "o.exe", "--level", "13", "in"}, "0 to 12"},
      {{"-o", "o.exe", "--level", "x", "in"}, "0 to 12"},
      {{"-o", "o.exe", "--level", "-1", "in"}, "0 to 12"},
      {{"-o", "o.exe", "--threads", "0", "in"}, "--threads takes a number from 1 to 256"},
      {{"-o", "o.exe", "--threads", "257", "in"}, "1 to 256"},
      {{"-o", "o.exe", "--threads=", "in"}, "1 to 256"},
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
      {{"-o", "o.exe", "--password", std::string("a\0b", 3), "in"}, "control character"},
      {{"-o", "o.exe", "--password", "a\tb", "in"}, "control character"},
      {{"-o", "o.exe", "--password", "a\x7F", "in"}, "control character"},
      {{"-o", "o.exe", "--password", "a\xC2\x85", "in"}, "control character"},  // U+0085
      {{"-o", "o.exe", "--password", "a\xFF", "in"}, "password is not UTF-8"},
      {{"-o", "o.exe", "--password", "\xCE\xA9mega", "in"}, "cannot be written in code page 1252"},
      {{"-o", "o.exe", "--password", "\xC3\xA9", "--codepage", "1251", "in"},
       "cannot be written in code page 1251"},
      {{"-o", "o.exe", "--password-file=", "in"}, "--password-file needs a file"},
      {{"-o", "o.exe", "--run", "", "in"}, "--run needs a command"},
      {{"-o", "o.exe", "--run-params", "/q", "in"}, "--run-params gives the parameters"},
      // Options that contradict each other, or say one thing twice.
      {{"-o", "o.exe", "--password", "a", "--password-file", "pw", "in"},
       "--password and --password-file both give the password"},
      {{"-o", "o.exe", "--store", "--level", "3", "in"}, "--store is --level 0"},
      {{"-o", "o.exe", "--level=3", "--store", "in"}, "--store is --level 0"},
      {{"-o", "o.exe", "--no-crc", "--crc-whole-file", "in"}, "--no-crc leaves the stub check out"},
      {{"-o", "o.exe", "--crc-after-headers", "--no-crc", "in"},
       "--no-crc leaves the stub check out"},
      {{"-o", "o.exe", "--crc-whole-file", "--crc-after-headers", "in"}, "at different places"},
      {{"-o", "a.exe", "-o", "b.exe", "in"}, "-o/--output is given twice"},
      {{"-o", "a.exe", "--output=b.exe", "in"}, "-o/--output is given twice"},
      {{"-o", "o.exe", "--level", "1", "--level", "1", "in"}, "--level is given twice"},
      {{"-o", "o.exe", "--zip", "a.zip", "--zip", "b.zip"}, "--zip is given twice"},
      {{"-o", "o.exe", "--run", "a.exe", "--run=b.exe", "in"}, "--run is given twice"},
      {{"-o", "o.exe", "--caption", "a", "--caption", "b", "in"}, "--caption is given twice"},
      {{"-o", "o.exe", "--icon", "a.ico", "--icon", "b.ico", "in"}, "--icon is given twice"},
      {{"-o", "o.exe", "--zip", "a.zip", "--password-file", "pw"},
       "--password-file does not apply"},
      {{"-o", "o.exe", "--ok-cancel", "in"}, "--ok-cancel gives the --question its buttons"},
      {{"-o", "o.exe", "--message", "m", "--ok-cancel", "in"}, "--ok-cancel gives the --question"},
      {{"-o", "o.exe", "--install-verb", "in"}, "--install-verb opens the --run command"},
      // The command is opened from the unzip folder, and stays there.
      {{"-o", "o.exe", "--run", "..\\evil.exe", "in"}, "leads out of the unzip folder"},
      {{"-o", "o.exe", "--run", "../evil.exe", "in"}, "leads out of the unzip folder"},
      {{"-o", "o.exe", "--run", "sub\\..\\..\\evil.exe", "in"}, "leads out of the unzip folder"},
      {{"-o", "o.exe", "--run", "...\\evil.exe", "in"}, "leads out of the unzip folder"},
      {{"-o", "o.exe", "--run", "sub\\.. \\evil.exe", "in"}, "leads out of the unzip folder"},
      {{"-o", "o.exe", "--run", "..", "in"}, "leads out of the unzip folder"},
      {{"-o", "o.exe", "--run", "C:\\Windows\\evil.exe", "in"}, "is an absolute path"},
      {{"-o", "o.exe", "--run", "c:evil.exe", "in"}, "is an absolute path"},
      {{"-o", "o.exe", "--run", "\\evil.exe", "in"}, "is an absolute path"},
      {{"-o", "o.exe", "--run", "/evil.exe", "in"}, "is an absolute path"},
      {{"-o", "o.exe", "--run", "\\\\server\\share\\evil.exe", "in"}, "is an absolute path"},
      {{"-o", "o.exe", "--wait", "in"}, "--wait waits for the --run command"},
      {{"-o", "o.exe", "--temp", "in"}, "--temp runs the --run command"},
      {{"-o", "o.exe", "--temp", "--run", "s.exe", "--folder", "C:\\x", "in"},
       "--folder does not apply"},
      {{"-o", "o.exe", "--zip-names-in-codepage", "in"}, "reads the names of a --zip archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The parse result is thrown away: only whether it throws, and with what message, matters
    // here.
    try {
      parse_options(c.args);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(ParseOptions, CommandsThatStayInTheUnzipFolder) {
  // Names that merely contain two dots, like "..setup.exe" and "setup..exe", have no ".."
  // component and are kept unchanged; a bare system name is accepted too.
  for (const char* command : {"setup.exe", "sub\\setup.exe", "sub/setup.exe", ".\\setup.exe",
                              "..setup.exe", "setup..exe", "notepad.exe"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(parse_options({"-o", "o.exe", "--run", command, "in"}).settings.texts.run_command,
              command);
  }
}

// The password as the dialog hands it to the stub: in the image's code page.
TEST(ParseOptions, PasswordInTheCodePage) {
  // Puts the given options after a minimal valid command and returns the password as parsed, which
  // is in the image's code page rather than in UTF-8.
  const auto password = [](std::vector<std::string> more) {
    std::vector<std::string> args = {"-o", "o.exe", "in"};
    args.insert(args.end(), more.begin(), more.end());
    return parse_options(args).password;
  };
  // With no --codepage the page is 1252: é, C3 A9 in UTF-8, becomes the one byte E9.
  EXPECT_EQ(password({"--password", "s\xC3\xA9" "cret"}), "s\xE9" "cret");
  // Omega cannot be written in 1252 (see the Errors cases) but is the byte D9 in 1253.
  EXPECT_EQ(password({"--password", "\xCE\xA9mega", "--codepage", "1253"}), "\xD9mega");
  // In the multibyte page 932 the one character becomes the two bytes 82 A0, and the order of the
  // options does not matter.
  EXPECT_EQ(password({"--codepage", "932", "--password", "\xE3\x81\x82"}), "\x82\xA0");
  // The limit counts the bytes the stub reads.
  std::string accents;
  // 254 accents are 508 UTF-8 bytes but 254 bytes in page 1252, so this password sits exactly at
  // the limit and is accepted.
  for (int i = 0; i < 254; ++i) accents += "\xC3\xA9";
  EXPECT_EQ(password({"--password", accents}), std::string(254, '\xE9'));
}

TEST(Run, HelpPrintsUsage) {
  const Result r = run_command({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("usage: mksfx"), std::string::npos);
  // With no arguments the usage goes to the error stream and the status is 1; rfind(text, 0) == 0
  // is the check that the text starts with it.
  const Result bare = run_command({});
  EXPECT_EQ(bare.status, 1);
  EXPECT_EQ(bare.out, "");
  EXPECT_EQ(bare.err.rfind("usage: mksfx", 0), 0u) << bare.err;
}

TEST(Run, VersionPrintsTheVersion) {
  const Result r = run_command({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("mksfx ") + kVersion + "\n");
  EXPECT_EQ(r.err, "");
}

// Each case gets a fresh TempDir holding a fake PE stub and an input folder: in/a.txt with 1000
// 'a' bytes and in/sub/b.txt holding "b".
class RunInFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    write_bytes(t.file("stub.exe"), make_fake_pe());
    fs::create_directories(t.file("in/sub"));
    write_text(t.file("in/a.txt"), std::string(1000, 'a'));
    write_text(t.file("in/sub/b.txt"), "b");
  }
  // Prepends the stub and the output out.exe, so a case gives only its options and inputs.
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
  // Nothing but the output is added to the folder: no temporary file is left beside it.
  EXPECT_EQ(list_dir(t.path), (std::vector<std::string>{"in", "out.exe", "stub.exe"}));
  const Bytes image = read_file(t.file("out.exe"));
  // The summary: entries, their size, the archive's, the image's.
  const std::string head = "mksfx: " + t.file("out.exe") + ": 3 entries, 1001 bytes, stored in ";
  const std::string tail = "; " + std::to_string(image.size()) + " bytes written\n";
  EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
  // --quiet and -q silence the summary, the second even with a terminal.
  EXPECT_EQ(run_command(args({"--quiet", t.file("in")})).err, "");
  EXPECT_EQ(run_command(args({"-q", t.file("in")}), true).err, "");
  // The parameter block inside the stub, at the fake PE's known offset, carries the complete
  // marker 0xFFFF and the flags from --caption and --auto besides the default CRC flag.
  EXPECT_EQ(le(image, kFakeBlockOffset + kPbCompleteMarker, 2), 0xFFFFu);
  EXPECT_EQ(le(image, kFakeBlockOffset + kPbFlags, 4),
            SFX_CRC_AFTER_HEADERS | SFX_CUSTOM_CAPTION | SFX_AUTO);
  // The parameter block also gives where the archive's end record lies, and the entries are read
  // from there.
  const auto entries = read_entries(image, le(image, kFakeBlockOffset + kPbEndRecordOffset, 4));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].name, "sub/b.txt");
  EXPECT_EQ(contents(entries[0]), Bytes(1000, 'a'));
}

TEST_F(RunInFolder, SameInputsSameBytes) {
  // Building twice from unchanged inputs must give the same bytes, so nothing like the time of the
  // run is written.
  ASSERT_EQ(run_command(args({t.file("in")})).status, 0);
  const Bytes first = read_file(t.file("out.exe"));
  ASSERT_EQ(run_command(args({t.file("in")})).status, 0);
  EXPECT_EQ(read_file(t.file("out.exe")), first);
}

// The reproducible-builds convention: with SOURCE_DATE_EPOCH the same
// inputs give the same bytes in any time zone.
TEST_F(RunInFolder, SourceDateEpochGivesTheSameBytesInEveryZone) {
  // TZ is saved so that it can be put back, unset if it was unset, and tzset makes the library
  // read it again; later cases would otherwise run in the last zone tried.
  const char* old_tz = std::getenv("TZ");
  const std::string saved_tz = old_tz ? old_tz : "";
  setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  std::vector<Bytes> images;
  // UTC0 and JST-9 are nine hours apart, so any use of local time would show as different bytes.
  for (const char* tz : {"UTC0", "JST-9"}) {
    setenv("TZ", tz, 1);
    tzset();
    EXPECT_EQ(run_command(args({"-q", t.file("in")})).status, 0);
    images.push_back(read_file(t.file("out.exe")));
  }
  unsetenv("SOURCE_DATE_EPOCH");
  if (old_tz) setenv("TZ", saved_tz.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  EXPECT_EQ(images[0], images[1]);
  const auto entries =
      read_entries(images[0], le(images[0], kFakeBlockOffset + kPbEndRecordOffset, 4));
  for (const ZipEntryView& e : entries) {
    // Files made now are later than the epoch: all read 2023-11-14 22:13:20.
    EXPECT_EQ(e.date, ((2023 - 1980) << 9) | (11 << 5) | 14) << e.name;
    // The DOS time keeps seconds in two-second steps, so 20 seconds is stored as 10.
    EXPECT_EQ(e.time, (22 << 11) | (13 << 5) | 10) << e.name;
    // Beside it, the same moment in UTC.
    EXPECT_EQ(e.local_extra, timestamp_field(1700000000)) << e.name;
    EXPECT_EQ(e.central_extra, timestamp_field(1700000000)) << e.name;
  }
}

// Inputs of 64 MiB or more show a percentage on a terminal, and clear it.
TEST_F(RunInFolder, ProgressForLargeInputsOnATerminal) {
  const std::string big = t.file("big.bin");
  {
    std::FILE* f = std::fopen(big.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // 64 << 20 is 67108864 bytes, exactly the size at which progress starts.
    ASSERT_EQ(ftruncate(fileno(f), 64 << 20), 0);  // sparse: no disk taken
    std::fclose(f);
  }
  const Result shown = run_command(args({big}), true);
  ASSERT_EQ(shown.status, 0) << shown.err;
  // Each percentage is written after a carriage return, so it overwrites the one before on the
  // same line.
  EXPECT_NE(shown.err.find("\rmksfx: 50%"), std::string::npos);
  // After 100% the line is overwritten with spaces and the cursor put back, leaving the terminal
  // line empty.
  EXPECT_NE(shown.err.find("\rmksfx: 100%\r            \r"), std::string::npos);
  // The same big input shows no percentage without a terminal, none with -q, and the small folder
  // shows none even on a terminal.
  EXPECT_EQ(run_command(args({big}), false).err.find('%'), std::string::npos);
  EXPECT_EQ(run_command(args({"-q", big}), true).err, "");
  EXPECT_EQ(run_command(args({t.file("in")}), true).err.find('%'), std::string::npos);
}

TEST_F(RunInFolder, FailuresLeaveNoFileBehind) {
  // Each FakePe is a stub with one thing wrong: no signature, two copies of it, or headers without
  // room for another section.
  FakePe no_signature, two_signatures, no_room;
  no_signature.signature_copies = 0;
  two_signatures.signature_copies = 2;
  no_room.size_of_headers = 0x1EF;  // one byte short of a third section header
  write_bytes(t.file("no-sig.exe"), make_fake_pe(no_signature));
  write_bytes(t.file("two-sig.exe"), make_fake_pe(two_signatures));
  write_bytes(t.file("no-room.exe"), make_fake_pe(no_room));
  // The file begins like a zip end record but holds nothing valid after it.
  write_text(t.file("bad.zip"), "PK\x05\x06 not really");
  fs::create_directories(t.file("empty"));
  // The listing taken before any run is what every failure must leave.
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
      {{"--stub", t.file("stub.exe"), "-o", t.file("empty"), t.file("in")}, "is not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Result r = run_command(c.args);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err.rfind("mksfx: ", 0), 0u) << r.err;
    // A single newline, at the very end, means the whole report is one line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // No output or partial file is left, whatever step failed.
    EXPECT_EQ(list_dir(t.path), before);
  }
}

TEST_F(RunInFolder, AFailedRunLeavesAnEarlierOutputAlone) {
  ASSERT_EQ(run_command(args({t.file("in")})).status, 0);
  const Bytes good = read_file(t.file("out.exe"));
  // The second build fails on the missing input, yet out.exe keeps the bytes of the first build
  // and nothing new appears beside it.
  EXPECT_NE(run_command(args({t.file("in"), t.file("in/missing")})).status, 0);
  EXPECT_EQ(read_file(t.file("out.exe")), good);
  EXPECT_EQ(list_dir(t.path), (std::vector<std::string>{"in", "out.exe", "stub.exe"}));
}

// An output never replaces what mksfx reads, nor lands where the next image
// made from the same folder would take it in, nor replaces a device or FIFO.
TEST_F(RunInFolder, OutputsThatWouldDestroyAnInputAreRefused) {
  write_text(t.file("pw.txt"), "s3cret\n");
  fs::create_directories(t.file("disk1"));
  write_text(t.file("disk1/notes.txt"), "kept");
  ASSERT_EQ(mkfifo(t.file("fifo").c_str(), 0600), 0);
  fs::create_symlink(t.file("in"), t.file("link"));
  const std::vector<std::string> before = list_dir(t.path);
  const std::string stub = t.file("stub.exe");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--stub", stub, "-o", t.file("in/a.txt"), t.file("in/a.txt")}, "which mksfx reads"},
      {{"--stub", stub, "-o", t.file("in/a.txt"), t.file("in")}, "inside the input folder"},
      {{"--stub", stub, "-o", t.file("in/new.exe"), t.file("in")}, "inside the input folder"},
      {{"--stub", stub, "-o", t.file("in/sub/new.exe"), t.file("in/sub/b.txt"), t.file("link")},
       "inside the input folder"},
      {{"--stub", stub, "-o", t.file("in/sub/../new.exe"), t.file("in")},
       "inside the input folder"},
      {{"--stub", stub, "-o", stub, t.file("in")}, "which mksfx reads"},
      {{"--stub", stub, "-o", t.file("pw.txt"), "--password-file", t.file("pw.txt"), t.file("in")},
       "which mksfx reads"},
      {{"--stub", stub, "-o", t.file("pw.txt"), "--icon", t.file("pw.txt"), t.file("in")},
       "which mksfx reads"},
      {{"--stub", stub, "-o", t.file("fifo"), t.file("in")}, "is not a file"},
      {{"--stub", stub, "-o", "/dev/null", t.file("in")}, "is not a file"},
      {{"--stub", stub, "-o", t.file("in"), t.file("in/a.txt")}, "is not a file"},
      {{"--stub", stub, "--span", "100000", "-o", t.file("set.exe"), t.file("disk1/notes.txt")},
       "lies in a disk folder of the set"},
      {{"--stub", stub, "--span", "100000", "-o", t.file("set.exe"), t.file("disk1")},
       "lies in a disk folder of the set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Result r = run_command(c.args);
    // Every one of these refusals exits with exactly 1, and the checks below prove no input was
    // touched.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(list_dir(t.path), before);
    EXPECT_EQ(list_dir(t.file("in")), (std::vector<std::string>{"a.txt", "sub"}));
    EXPECT_EQ(read_file(t.file("in/a.txt")), Bytes(1000, 'a'));
    EXPECT_EQ(read_file(t.file("disk1/notes.txt")), bytes_of("kept"));
    EXPECT_TRUE(fs::is_fifo(t.file("fifo")));
  }
  // A set's disk file that is a FIFO is refused before any disk is written.
  fs::create_directories(t.file("set/disk2"));
  ASSERT_EQ(mkfifo(t.file("set/disk2/.windows-label").c_str(), 0600), 0);
  // The check of the disk files comes before any write: set/ still holds only disk2, with no
  // set.exe and no disk1.
  const Result r = run_command(
      {"--stub", stub, "--store", "--span", "3600", "-o", t.file("set/s.exe"), t.file("in")});
  EXPECT_NE(r.err.find("is not a file"), std::string::npos) << r.err;
  EXPECT_EQ(list_dir(t.file("set")), std::vector<std::string>{"disk2"});
}

// The first line is the password, without its CR LF or LF; what follows is
// not part of it.
TEST_F(RunInFolder, PasswordFileGivesItsFirstLine) {
  struct Case {
    std::string file;
    const char* password;  // nullptr: refused with `message`
    const char* message;
  };
  const Case cases[] = {
      {"secret\r\nsecond line\n", "secret", nullptr},
      {"secret\nsecond line", "secret", nullptr},
      {"secret\r\n", "secret", nullptr},
      {"secret", "secret", nullptr},
      {"s\xC3\xA9" "cret\n", "s\xE9" "cret", nullptr},
      {"\nsecret\n", nullptr, "has an empty first line"},
      {"\r\nsecret\r\n", nullptr, "has an empty first line"},
      {"", nullptr, "holds no password"},
      {"sec\rret\n", nullptr, "control character"},
      {"sec\tret\n", nullptr, "control character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    write_text(t.file("pw.txt"), c.file);
    const std::vector<std::string> a = args({"--password-file", t.file("pw.txt"), t.file("in")});
    if (c.password) {
      // An accepted file's password is compared in code-page bytes, so é read from the file
      // becomes E9.
      EXPECT_EQ(parse_options(a).password, c.password);
      continue;
    }
    try {
      parse_options(a);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      // Even a refusal must not echo the password, or any part of it, in its message.
      EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << "shows the password";
    }
  }
}

// Every name of a folder that the self-extractor would refuse, or that is
// one file with another on Windows, is named in one run, and nothing is
// built.
TEST_F(RunInFolder, EveryRefusedNameIsNamedAndNothingIsBuilt) {
  // Among them are a colon, device names with and without a trailing space, wildcard characters, a
  // trailing dot or space, a control character, a trailing backslash, and two names that differ
  // only in case.
  const std::vector<std::string> refused = {
      "b:colon.txt", "CON.txt", "nul .txt", "a*b", "q?.txt", "trail.",
      "trail ",      "ctl\x01", "end\\",   "README.txt", "Readme.TXT"};
  for (const std::string& name : refused) write_text(t.file("in/sub/" + name), "x");
  // Too long for the stub's name buffer: named with the others, in the same run.
  const std::string long214 = std::string(210, 'l') + ".txt", long224 = std::string(220, 'm') + ".txt";
  write_text(t.file("in/" + long214), "x");
  write_text(t.file("in/" + long224), "x");
  const Result r = run_command(args({t.file("in")}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("mksfx: nothing was built", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  // A trailing dot or space is shown closed by a quote so that it can be seen, the control
  // character as \x01, and the case pair as two quoted names joined by "and".
  for (const char* shown : {"sub/b:colon.txt", "sub/CON.txt", "sub/nul .txt", "sub/a*b",
                            "sub/q?.txt", "sub/trail.\"", "sub/trail \"", "sub/ctl\\x01",
                            "sub/end\\", "\"sub/README.txt\" and \"sub/Readme.TXT\"",
                            "names longer than 200 bytes: \"l", long214.c_str(), long224.c_str()})
    EXPECT_NE(r.err.find(shown), std::string::npos) << shown;
  // The allowed sub/b.txt is not named, and out.exe is never made.
  EXPECT_EQ(r.err.find("sub/b.txt"), std::string::npos);
  EXPECT_EQ(list_dir(t.path), (std::vector<std::string>{"in", "stub.exe"}));
}

// Reads a finished image and returns its entries through the parameter block's end record offset.
std::vector<ZipEntryView> entries_of(const std::string& image_path) {
  const Bytes image = read_file(image_path);
  return read_entries(image, le(image, kFakeBlockOffset + kPbEndRecordOffset, 4));
}

// By default names are written in UTF-8, each marked in both headers, with
// no Unicode path field repeating it, and the same inputs give the same
// bytes; --zip keeps them so. With --codepage the image is today's: names
// in the page, a field beside each non-ASCII one, and a name the page
// cannot hold refused.
TEST_F(RunInFolder, NamesInUtf8ByDefaultInThePageWithCodepage) {
  // One name with é, one with a four-byte UTF-8 character, and a Greek file inside a Cyrillic
  // folder, so both a folder and a file carry non-ASCII names.
  const std::string cafe = "Caf\xC3\xA9.txt", emoji = "\xF0\x9F\x98\x80.txt",
                    mixed = "\xD0\x9F\xD1\x80\xD0\xB8/\xCE\xB1.txt";  // При/α.txt
  for (const std::string& name : {cafe, emoji, mixed}) {
    fs::create_directories(fs::path(t.file("in/" + name)).parent_path());
    write_text(t.file("in/" + name), name);
  }
  ASSERT_EQ(run_command(args({"-q", t.file("in")})).status, 0);
  const Bytes first = read_file(t.file("out.exe"));
  std::vector<std::string> names;
  for (const ZipEntryView& e : entries_of(t.file("out.exe"))) {
    SCOPED_TRACE(e.name);
    names.push_back(e.name);
    // Bit 0x800 of the general-purpose flags marks a name as UTF-8, and the local header must
    // carry the same flags.
    EXPECT_EQ(e.flags & 0x800, 0x800u);
    EXPECT_EQ(e.local_flags, e.flags);
    EXPECT_EQ(e.local_extra.size(), kTimestampFieldSize);  // and no other field
    EXPECT_EQ(e.central_extra, e.local_extra);
  }
  // The entries come in the byte order of their names, each folder ahead of what it holds: "C"
  // sorts before "a", and the bytes D0 and F0 after all ASCII.
  EXPECT_EQ(names, (std::vector<std::string>{cafe, "a.txt", "sub/", "sub/b.txt",
                                             "\xD0\x9F\xD1\x80\xD0\xB8/", mixed, emoji}));
  ASSERT_EQ(run_command(args({"-q", t.file("in")})).status, 0);
  EXPECT_EQ(read_file(t.file("out.exe")), first);

  // Wrapped again, the names stay as they are.
  fs::rename(t.file("out.exe"), t.file("first.exe"));
  // The first image is passed as the --zip input, and its names and UTF-8 marks must come through
  // unchanged.
  ASSERT_EQ(run_command(args({"-q", "--zip", t.file("first.exe")})).status, 0);
  const auto wrapped = entries_of(t.file("out.exe"));
  ASSERT_EQ(wrapped.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(wrapped[i].name, names[i]);
    EXPECT_EQ(wrapped[i].flags & 0x800, 0x800u);
  }

  // In code page 1252 the emoji and the Cyrillic are refused, nothing built.
  fs::remove(t.file("out.exe"));
  // The Cyrillic and the four-byte character cannot be written in 1252; both are named quoted in
  // one report.
  Result r = run_command(args({"--codepage", "1252", t.file("in")}));
  EXPECT_EQ(r.status, 1);
  for (const std::string& refused : {emoji, mixed})
    EXPECT_NE(r.err.find("\"" + refused + "\""), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("code page 1252"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(t.file("out.exe")));
  // The UTF-8 image wrapped in the page: converted where the page holds it.
  r = run_command(args({"--codepage", "1252", "--zip", t.file("first.exe")}));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("\"" + emoji + "\""), std::string::npos) << r.err;

  // With those two gone, four entries remain: Café.txt, a.txt, sub/ and sub/b.txt.
  fs::remove_all(t.file("in/\xD0\x9F\xD1\x80\xD0\xB8"));
  fs::remove(t.file("in/" + emoji));
  for (const std::vector<std::string>& inputs :
       {std::vector<std::string>{t.file("in")}, std::vector<std::string>{"--zip", t.file("first.exe")}}) {
    SCOPED_TRACE(inputs[0]);
    // For --zip the first image is built again from the reduced folder, since the earlier one
    // still holds the refused names.
    if (inputs[0] == "--zip") {
      ASSERT_EQ(run_command(args({"-q", t.file("in")})).status, 0);
      fs::rename(t.file("out.exe"), t.file("first.exe"));
    }
    std::vector<std::string> a = {"-q", "--codepage", "1252"};
    a.insert(a.end(), inputs.begin(), inputs.end());
    r = run_command(args(a));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto entries = entries_of(t.file("out.exe"));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "Caf\xE9.txt");
    // The Unicode path field pairs the name as written in the page with its UTF-8 form.
    const Bytes field = unicode_path_field("Caf\xE9.txt", cafe);
    for (const ZipEntryView& e : entries) {
      SCOPED_TRACE(e.name);
      EXPECT_EQ(e.flags & 0x800, 0u);
      EXPECT_EQ(e.local_flags & 0x800, 0u);
      const bool has_field = std::search(e.local_extra.begin(), e.local_extra.end(), field.begin(),
                                         field.end()) != e.local_extra.end();
      // Only the first entry, the one non-ASCII name, carries the field; ASCII names need none.
      EXPECT_EQ(has_field, &e == &entries[0]);
      EXPECT_EQ(e.central_extra, e.local_extra);
    }
    fs::remove(t.file("out.exe"));
  }
}

// @FILE: the arguments one a line, as compilers take them; the image is the
// one the same arguments build on the command line.
TEST_F(RunInFolder, ArgumentsFromAFile) {
  ASSERT_EQ(run_command(args({"-q", "--caption", "A caption", t.file("in")})).status, 0);
  const Bytes direct = read_file(t.file("out.exe"));
  fs::remove(t.file("out.exe"));
  // The file mixes CR LF and LF endings and holds a # comment line, an empty line and a line of
  // spaces; these are skipped, and "A caption" stays one argument since each line is one.
  write_text(t.file("args.txt"), "# made by the packaging script\r\n--stub\r\n" + t.file("stub.exe") +
                                     "\r\n\r\n  \n-o\n" + t.file("out.exe") +
                                     "\n--caption\nA caption\n-q\n" + t.file("in") + "\n");
  Result r = run_command({"@" + t.file("args.txt")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(t.file("out.exe")), direct);
  // Beside other arguments; after "--" a name with "@" is an input.
  fs::remove(t.file("out.exe"));
  write_text(t.file("more.txt"), "--caption\nA caption\n");
  write_text(t.file("@odd"), "odd input");
  // The arguments file is expanded in place among the other arguments, while after "--" a name
  // beginning with "@" is taken as an input file, whose entry keeps the name "@odd".
  r = run_command(args({"-q", "@" + t.file("more.txt"), "--", t.file("@odd")}));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto entries = read_entries(read_file(t.file("out.exe")),
                                    le(read_file(t.file("out.exe")),
                                       kFakeBlockOffset + kPbEndRecordOffset, 4));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "@odd");
  r = run_command(args({"@" + t.file("missing.txt")}));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot read the arguments file " + t.file("missing.txt")),
            std::string::npos) << r.err;
}

// A --run command that is no file of the archive may be a program of the
// system: built, with a warning.
TEST_F(RunInFolder, RunCommandThatNamesNoEntryIsWarnedAbout) {
  // These commands name an entry once case, slash direction and a leading ".\" are set aside, so
  // no warning is written.
  for (const char* command : {"SUB\\B.TXT", "sub/b.txt", ".\\a.txt"}) {
    SCOPED_TRACE(command);
    const Result r = run_command(args({"-q", "--run", command, t.file("in")}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  // "sub" is a folder, not a file, and "b.txt" exists only inside sub; these and the system
  // program are built with the warning, and the output is removed first so that its presence
  // proves this build wrote it.
  for (const char* command : {"notepad.exe", "sub", "b.txt"}) {
    SCOPED_TRACE(command);
    fs::remove(t.file("out.exe"));
    const Result r = run_command(args({"-q", "--run", command, t.file("in")}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, std::string("mksfx: warning: --run ") + command +
                         " names no file of the archive; it is looked for in the unzip folder, "
                         "then where Windows finds programs\n");
    EXPECT_TRUE(fs::is_regular_file(t.file("out.exe")));
  }
}

// Each file behind its own 12-byte header from the random source; folders
// stay plain.  (Other tools read the result in the interop tests.)
TEST_F(RunInFolder, PasswordEncryptsEveryFile) {
  write_text(t.file("pw.txt"), "s3cret\r\n");
  std::vector<Bytes> headers;
  for (const char* how : {"--password", "--password-file"}) {
    SCOPED_TRACE(how);
    // Both ways give the same password, since the file's line ends in CR LF and only its first
    // line is read.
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
      // Bit 0 marks encryption and is set on files only; folders carry just the UTF-8 mark.
      EXPECT_EQ(e.flags, folder ? 0x800u : 0x801u);  // UTF-8 names, files encrypted
      EXPECT_EQ(e.local_flags, e.flags);
      if (folder) continue;
      EXPECT_EQ(e.version_needed, 20u);
      // Decrypted with the password, the header ends in the CRC's high byte
      // and the rest is the stored or deflated data.
      Bytes data = e.data;
      ASSERT_GE(data.size(), 12u);
      // The zipcrypt keys are set from the password before the data is decrypted in place.
      InitKeys("s3cret");
      DecryptBytes(data.data(), static_cast<std::uint32_t>(data.size()));
      EXPECT_EQ(data[11], e.crc >> 24);
      // The header is kept as it is stored, still encrypted, for the comparison across runs.
      headers.push_back(Bytes(e.data.begin(), e.data.begin() + 12));
      ZipEntryView plain = e;
      plain.data.assign(data.begin() + 12, data.end());
      // The compressed size counted the 12-byte header, so it is taken off before the contents are
      // read.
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
