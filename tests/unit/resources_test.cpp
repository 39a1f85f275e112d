// The built-in texts and dialog templates as start-up loads them: every
// message by id, the two templates read back field by field, and the
// loader's guard against a table that does not fit its block.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "codec/inflate.h"
#include "extract/pipeline.h"
#include "platform/platform.h"
#include "resources/messages.h"
#include "resources/packed.h"
#include "startup/startup.h"
#include "tests/unit/support.h"

namespace {

// Written out here, apart from the packed source, so that a slip in either
// one shows.
const char *const kTexts[52] = {
    /* 0 */ "This is an incomplete self-extractor;\nplease re-create the file and try again.",
    /* 1 */ "Please insert disk %d in drive %s.",
    /* 2 */ "",
    /* 3 */ "",
    /* 4 */ "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk "
            "number %d.",
    /* 5 */ "No password specified",
    /* 6 */ "Incorrect password specified",
    /* 7 */ "NOAUTO",
    /* 8 */ "Setup",
    /* 9 */ "AUTO",
    /* 10 */ "This 32-bit self-extracting Zip file requires Windows 95, 98 or NT",
    /* 11 */ "Abort unzip operation?",
    /* 12 */ "",
    /* 13 */ "Unzip Aborted",
    /* 14 */ "Error %d running command %s",
    /* 15 */ "Error changing to \"Unzip To\" folder",
    /* 16 */ "File %s already exists.  Overwrite file?",
    /* 17 */ "No folder specified.",
    /* 18 */ "",
    /* 19 */ "",
    /* 20 */ "",
    /* 21 */ "%d file(s) unzipped successfully",
    /* 22 */ "To unzip all files in %s to the specified folder press the Unzip button.",
    /* 23 */ "",
    /* 24 */ "Could not remove the folder %s",
    /* 25 */ "When &done unzipping open: ",
    /* 26 */ "ostrel%08x",
    /* 27 */ "Ostrel not found on your system.\n\nOstrel is the full archiver that goes with this "
             "self-extractor: it opens, tests, creates and updates Zip files. Evaluation "
             "versions can be had from the publisher of the program that made this file.",
    /* 28 */ "Can't create output file: %s",
    /* 29 */ "Unsupported compression method",
    /* 30 */ "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).  Possible cause: file "
             "transfer error.",
    /* 31 */ "Invalid ZIP header.  Possible cause: file transfer error.",
    /* 32 */ "Could not create \"%s\" - unzip operation cancelled.",
    /* 33 */ "Invalid file name %s - unzip operation cancelled.",
    /* 34 */ "Unzipping %s",
    /* 35 */ "Error writing to %s.  Possible cause: disk full.",
    /* 36 */ "Error reading %s.  Possible cause: bad disk or file transfer error.",
    /* 37 */ "I/O error on file.  Possible cause: file transfer error.",
    /* 38 */ "To unzip all files in %s press the \"Unzip\" button. Files will be unzipped to the "
             "folder specified in the \"Unzip To Folder\" field. This folder will be created "
             "if it does not exist.\n\nYou can also unzip this file with a standard zip "
             "utility like Ostrel or PKUNZIP.",
    /* 39 */ "Zip file is damaged, truncated, or has been changed since it was created.   If "
             "you downloaded this file, try downloading again.",
    /* 40 */ "Usage: %s [-silent] [-extract] [FOLDER] [-password TEXT] [-log FILE] "
             "[-- ARGUMENTS]\n"
             "\n"
             "-silent: unzip showing nothing\n"
             "-extract: unzip only, run no command\n"
             "-password: the password of the files\n"
             "-log: add the report to FILE\n"
             "--: pass ARGUMENTS on to the command\n"
             "-? or -help: this text\n"
             "\n"
             "These come first, in any order. Also: -auto [FOLDER], -noauto, -info.\n"
             "\n"
             "Exit codes: 0 done, 1 cancelled, 2 error, 3 command not started; or the "
             "command's own.",
    /* 41 */ "",
    /* 42 */ "",
    /* 43 */ "This self-extracting Zip file was created by\nOstrel mksfx, the building tool of "
             "the\nOstrel Self-Extractor.",
    /* 44 */ "",
    /* 45 */ "Drive %s is not a valid drive, unzip operation cancelled.",
    /* 46 */ "Cannot use command file %s\nWindows does not have a program associated to run "
             "with it.",
    /* 47 */ "",
    /* 48 */ "Unzip to Folder:",
    /* 49 */ "TEMP",
    /* 50 */ "Zip contains filenames longer than are allowed by\nWindows. Ostrel "
             "Self-Extractor cannot process this\nZip file.",
    /* 51 */ "this self-extractor file",
};

// ---- A reader of Win32 dialog templates (standard layout) ----

struct Control {
  // Fields are in the order a standard DLGITEMTEMPLATE stores them. The class and text are kept as
  // strings so they compare directly with ExpectedControl.
  uint32_t style, exStyle;
  int x, y, w, h;
  int id;
  std::string cls, text;  // an ordinal reads "#STATIC", "#EDIT", "#BUTTON" or "#n"
  int creationData;
};

struct Dialog {
  uint32_t style, exStyle;
  int x, y, w, h;
  std::string menu, cls, title;
  // Stays -1 when the style lacks DS_SETFONT, since the point size and face are then not read.
  int points = -1;
  std::string face;
  std::vector<Control> controls;
  size_t end = 0;  // just past the last control
  bool bad = false;
};

// Cursor over a little-endian byte buffer. A read past `size` yields zero and sets `bad`, and
// every later check depends on that flag rather than on bounds checks at each call site.
struct Reader {
  const uint8_t *data;
  size_t size, at;
  bool bad;
  uint16_t U16() {
    if (at + 2 > size) {
      bad = true;
      return 0;
    }
    uint16_t v = (uint16_t)(data[at] | data[at + 1] << 8);
    at += 2;
    return v;
  }
  // The low half is read into its own variable first. The operands of a single `|` expression may
  // be evaluated in either order, so the two halves could otherwise swap. Example: bytes 01 02 03
  // 04 give 0x04030201.
  uint32_t U32() {
    uint32_t low = U16();
    return low | (uint32_t)U16() << 16;
  }
  int S16() { return (int16_t)U16(); }
  // Up to the NUL; anything beyond 7 bits marks the template bad.
  std::string Text() {
    std::string s;
    // A truncated buffer makes U16 return 0, which ends the loop exactly as a NUL would.
    for (uint16_t c = U16(); c && !bad; c = U16()) {
      if (c > 0x7F) bad = true;
      s += (char)c;
    }
    return s;
  }
  // The value 0xFFFF followed by a word marks an ordinal in place of a string. 0x80, 0x81 and 0x82
  // are the predefined button, edit and static class atoms; any other ordinal, say 0x85, reads as
  // "#133".
  std::string TextOrOrdinal() {
    if (at + 2 <= size && data[at] == 0xFF && data[at + 1] == 0xFF) {
      U16();
      uint16_t n = U16();
      if (n == 0x80) return "#BUTTON";
      if (n == 0x81) return "#EDIT";
      if (n == 0x82) return "#STATIC";
      return "#" + std::to_string(n);
    }
    return Text();
  }
};

// Reads the header, then the title, then the font when DS_SETFONT is set, then `count` controls.
// It stops early once a read runs past `size`.
Dialog ParseTemplate(const uint8_t *data, size_t size) {
  Reader r{data, size, 0, false};
  Dialog d;
  d.style = r.U32();
  d.exStyle = r.U32();
  int count = r.U16();
  d.x = r.S16();
  d.y = r.S16();
  d.w = r.S16();
  d.h = r.S16();
  d.menu = r.TextOrOrdinal();
  d.cls = r.TextOrOrdinal();
  d.title = r.Text();
  if (d.style & 0x40) {  // DS_SETFONT
    d.points = r.U16();
    d.face = r.Text();
  }
  for (int i = 0; i < count && !r.bad; i++) {
    // Each control starts on a 4-byte boundary relative to the template start. Example: at = 37
    // rounds up to 40, and 40 stays 40.
    r.at = (r.at + 3) & ~(size_t)3;
    Control c;
    c.style = r.U32();
    c.exStyle = r.U32();
    c.x = r.S16();
    c.y = r.S16();
    c.w = r.S16();
    c.h = r.S16();
    c.id = r.U16();
    c.cls = r.TextOrOrdinal();
    c.text = r.TextOrOrdinal();
    c.creationData = r.U16();
    // The creation data is skipped without being read, so this step alone can move `at` beyond
    // `size`.
    r.at += c.creationData;
    d.controls.push_back(c);
  }
  d.end = r.at;
  // A skip past the end reads no byte and so never sets r.bad; the `at > size` test catches that
  // case.
  d.bad = r.bad || r.at > size;
  return d;
}

// Window styles by value, as Windows defines them.
const uint32_t kChild = 0x40000000, kVisible = 0x10000000, kGroup = 0x20000, kTabStop = 0x10000,
               kBorder = 0x800000, kNoPrefix = 0x80, kCenter = 0x1, kAutoHScroll = 0x80,
               kPassword = 0x20, kDefPush = 0x1, kAutoCheck = 0x3;
// Expected style of both dialog templates, compared whole.
const uint32_t kDialogStyle = 0x90C800C4;

// Expected values for one control. ExpectControls adds WS_CHILD and WS_VISIBLE to `style` before
// comparing.
struct ExpectedControl {
  int id;
  const char *cls, *text;
  int x, y, w, h;
  uint32_t style;  // besides WS_CHILD and WS_VISIBLE
};

// Listed in template order, because the controls are matched by index, not by id. Control 201
// names its class by a string rather than an ordinal.
const ExpectedControl kMainControls[] = {
    {101, "#STATIC", "", 6, 6, 162, 24, kGroup | kNoPrefix},
    {105, "#STATIC", "Unzip to &folder: ", 6, 32, 74, 8, kGroup},
    {106, "#EDIT", "", 6, 40, 108, 12, kBorder | kTabStop | kAutoHScroll},
    {115, "#BUTTON", "&Browse...", 118, 39, 50, 14, kTabStop},
    {102, "#BUTTON", "&Overwrite files without prompting", 6, 56, 161, 10, kTabStop | kAutoCheck},
    {111, "#BUTTON", "", 6, 70, 166, 10, kTabStop | kAutoCheck},
    {1, "#BUTTON", "&Unzip", 174, 6, 50, 14, kTabStop | kDefPush},
    {113, "#BUTTON", "Run &Ostrel", 174, 24, 50, 14, kTabStop},
    {2, "#BUTTON", "&Close", 174, 42, 50, 14, kTabStop},
    {112, "#BUTTON", "&About", 174, 60, 50, 14, kTabStop},
    {104, "#BUTTON", "&Help", 174, 78, 50, 14, kTabStop},
    {103, "#STATIC", "", 17, 82, 153, 8, kGroup | kNoPrefix},
    {109, "#STATIC", "", 0, 101, 230, 8, kGroup | kNoPrefix | kCenter},
    {201, "meter", "", 6, 98, 218, 12, kBorder},
};

const ExpectedControl kPasswordControls[] = {
    {401, "#STATIC",
     "This self-extracting Zip file is password protected.\n\nPlease type the &password:", 6, 6,
     174, 24, kGroup},
    {402, "#EDIT", "", 6, 38, 174, 12, kBorder | kTabStop | kPassword | kAutoHScroll},
    {1, "#BUTTON", "OK", 35, 56, 50, 14, kTabStop | kDefPush},
    {2, "#BUTTON", "Cancel", 101, 56, 50, 14, kTabStop},
};

template <size_t N>
void ExpectControls(const Dialog &d, const ExpectedControl (&expected)[N]) {
  // Asserted first, so the indexing below never goes beyond d.controls.
  ASSERT_EQ(d.controls.size(), N);
  for (size_t i = 0; i < N; i++) {
    const Control &c = d.controls[i];
    const ExpectedControl &e = expected[i];
    SCOPED_TRACE("control " + std::to_string(i) + ", id " + std::to_string(e.id));
    EXPECT_EQ(c.id, e.id);
    EXPECT_EQ(c.cls, e.cls);
    EXPECT_EQ(c.text, e.text);
    EXPECT_EQ(c.x, e.x);
    EXPECT_EQ(c.y, e.y);
    EXPECT_EQ(c.w, e.w);
    EXPECT_EQ(c.h, e.h);
    EXPECT_EQ(c.style, kChild | kVisible | e.style);
    EXPECT_EQ(c.exStyle, 0u);
    EXPECT_EQ(c.creationData, 0);
  }
}

// The template fills its given length: the bytes after the last control are
// zeros, which the dialog manager never reads.
void ExpectLength(const Dialog &d, const uint8_t *data, size_t length) {
  EXPECT_FALSE(d.bad);
  ASSERT_LE(d.end, length);
  for (size_t i = d.end; i < length; i++) EXPECT_EQ(data[i], 0) << "byte " << i;
}

// One final stored block: the form of DEFLATE that needs no compressor.
std::string StoredStream(const std::string &data) {
  // Builds a DEFLATE stored block by hand: a header byte 0x01 (final block, type 00), then LEN and
  // its complement, then the raw bytes. Example: "alpha" becomes 01 05 00 FA FF followed by
  // "alpha". Data longer than 65,535 bytes does not fit in one block.
  uint32_t n = (uint32_t)data.size();
  std::string s(1, '\x01');
  s += (char)(n & 0xFF);
  s += (char)(n >> 8);
  s += (char)(~n & 0xFF);
  s += (char)((~n >> 8) & 0xFF);
  return s + data;
}

// SetUp builds and runs a one-entry image once. TearDown shuts down, restores Plat and points
// MessageTableSource back at the packed table, because tests replace both.
class BuiltIn : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTempDir();
    path = dir + "/sfx.exe";
    WriteFile(path, BuildImageFromEntries({{"a.txt", "alpha"}}));
    ASSERT_TRUE(RunImage(path, "").started);  // the block as the loader brings it
    savedPlat = Plat;
  }
  void TearDown() override {
    Shutdown();
    Plat = savedPlat;
    MessageTableSource = &PackedMessageTable;
    RemoveTree(dir);
  }
  // Scripts no answers, then runs start-up again. The result is whether start-up went on.
  bool Start() {
    ScriptUser({});
    return StartImage();
  }
  std::string dir, path;
  PlatformTable savedPlat;
};

TEST_F(BuiltIn, EveryMessageIsItsTextEndedByItsOwnNul) {
  ASSERT_TRUE(Start());
  // Message 0 is the start of the table itself.
  EXPECT_EQ(GetMessageText(0), MessageTable);
  for (int id = 0; id < 52; id++) {
    EXPECT_STREQ(GetMessageText(id), kTexts[id]) << "message " << id;
    // The next one, and for 51 the main dialog template, follows the NUL.
    EXPECT_EQ(GetMessageText(id + 1), GetMessageText(id) + strlen(kTexts[id]) + 1)
        << "message " << id;
  }
  // Behind the template the block is zeros up to its two guard bytes.
  const uint8_t *table = (const uint8_t *)MessageTable;
  // Start of the template, found as message 52, plus its 650 bytes. Everything from there up to
  // MESSAGE_GUARD_AT must be zero.
  size_t end = (size_t)(GetMessageText(52) - MessageTable) + 650;
  for (size_t i = end; i < MESSAGE_GUARD_AT; i++) ASSERT_EQ(table[i], 0) << "byte " << i;
  // The two guard bytes sit at offsets 5617 and 5618.
  EXPECT_EQ(table[5617], 0xDE);
  EXPECT_EQ(table[5618], 0xAD);

  // After Shutdown the table pointer is null, and a lookup still returns a string: the empty one.
  Shutdown();
  EXPECT_EQ(MessageTable, nullptr);
  EXPECT_STREQ(GetMessageText(MSG_SETUP), "");
}

TEST_F(BuiltIn, MainDialogTemplate) {
  ASSERT_TRUE(Start());
  // The whole packed table: the texts and exactly 650 bytes of template.
  std::vector<uint8_t> inflated(MESSAGE_TABLE_SIZE);
  uint32_t produced = 0;
  // The packed source is inflated again here, outside start-up, so its exact output length can be
  // checked. That length must equal the texts plus 650 bytes, leaving the template as the last
  // thing in the table.
  InflateToMemory(PackedMessageTable.data, PackedMessageTable.length, inflated.data(),
                  (uint32_t)inflated.size(), &produced);
  uint32_t textLength = (uint32_t)(GetMessageText(52) - MessageTable);
  EXPECT_EQ(produced, textLength + 650);

  const uint8_t *data = (const uint8_t *)GetMessageText(52);
  // The parse is limited to 650 bytes, so any read beyond the template marks it bad.
  Dialog d = ParseTemplate(data, 650);
  EXPECT_EQ(d.style, kDialogStyle);
  EXPECT_EQ(d.exStyle, 0u);
  EXPECT_EQ(d.x, 94);
  EXPECT_EQ(d.y, 23);
  EXPECT_EQ(d.w, 230);
  EXPECT_EQ(d.h, 114);
  EXPECT_EQ(d.menu, "");
  EXPECT_EQ(d.cls, "");
  EXPECT_EQ(d.title, "");
  EXPECT_EQ(d.points, 8);
  EXPECT_EQ(d.face, "MS Sans Serif");
  ExpectControls(d, kMainControls);
  ExpectLength(d, data, 650);
  // Start-up hands 1,024 bytes from here to the dialog manager.
  EXPECT_LE(textLength + 1024, MESSAGE_GUARD_AT);
}

TEST_F(BuiltIn, PasswordDialogTemplate) {
  ASSERT_TRUE(Start());
  // 600 bytes are available, 414 are expected out, and the parse and the zero-tail check are
  // limited to those 414.
  std::vector<uint8_t> buffer(600);  // the password dialog's buffer
  uint32_t produced = 0;
  InflateToMemory(PasswordTemplateStream(), PasswordTemplateStreamLength(), buffer.data(), 600,
                  &produced);
  EXPECT_EQ(produced, 414u);

  Dialog d = ParseTemplate(buffer.data(), 414);
  EXPECT_EQ(d.style, kDialogStyle);
  EXPECT_EQ(d.exStyle, 0u);
  EXPECT_EQ(d.x, 71);
  EXPECT_EQ(d.y, 71);
  EXPECT_EQ(d.w, 186);
  EXPECT_EQ(d.h, 76);
  EXPECT_EQ(d.menu, "");
  EXPECT_EQ(d.cls, "");
  EXPECT_EQ(d.title, "Ostrel Self-Extractor - Password");
  EXPECT_EQ(d.points, 8);
  EXPECT_EQ(d.face, "MS Sans Serif");
  ExpectControls(d, kPasswordControls);
  ExpectLength(d, buffer.data(), 414);
}

// The guard bytes lie inside what the inflater may write: a table of more
// than 5,617 bytes runs over the first one.
TEST_F(BuiltIn, TableLongerThanItsBlockIsHeaderCorrupt) {
  // A row loads when the guard byte at 5617 still reads 0xDE after inflation. A 5617-byte table
  // ends just before the guard; a 5618-byte table writes over it.
  struct Row {
    size_t length;
    char last;
    bool loads;
  } rows[] = {
      {1, 'x', true},
      {5617, 'x', true},
      {5618, 'x', false},
      // The one longer table the guard cannot see: its extra byte is the
      // guard's own value.
      {5618, '\xDE', true},
      {6000, 'x', false},  // output past the block is dropped, not written
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.length);
    std::string data;
    // length - 1 letters cycling a to z, then `last`. Example: with length 5618 and 'x', the 'x'
    // lands on offset 5617, the first guard byte.
    for (size_t i = 0; i + 1 < row.length; i++) data += (char)('a' + i % 26);
    data += row.last;
    std::string stream = StoredStream(data);
    PackedStream source = {(const uint8_t *)stream.data(), (uint32_t)stream.size()};
    // Start-up takes its table from MessageTableSource, so each row swaps in its own stored
    // stream.
    MessageTableSource = &source;
    bool started = Start();
    EXPECT_EQ(started, row.loads);
    if (row.loads) {
      ASSERT_NE(MessageTable, nullptr);
      EXPECT_EQ(std::string(MessageTable, row.length), data);
      // Whenever a row loads, both guard values read back intact, including the row whose last
      // byte equals the guard's own value.
      EXPECT_EQ((uint8_t)MessageTable[5617], 0xDE);
      EXPECT_EQ((uint8_t)MessageTable[5618], 0xAD);
      EXPECT_TRUE(Boxes().empty());
    } else {
      EXPECT_EQ(MessageTable, nullptr);
      ASSERT_EQ(Boxes().size(), 1u);
      EXPECT_EQ(Boxes()[0].text, kCorrupt);
    }
    // Shut down after each row, so the next Start loads its table from scratch.
    Shutdown();
  }
}

// TableAllocations counts only requests of exactly MESSAGE_TABLE_SIZE bytes. The request whose
// count equals FailingTableAllocation gets null.
int TableAllocations, FailingTableAllocation;
void *(*RealAlloc)(uint32_t);
void *AllocFailingTheTable(uint32_t size) {
  // Requests of any other size pass straight to the saved allocator. Example: with failing = 2,
  // the first table-sized request succeeds and the second returns null.
  if (size == MESSAGE_TABLE_SIZE && ++TableAllocations == FailingTableAllocation) return nullptr;
  return RealAlloc(size);
}

TEST_F(BuiltIn, NoMemoryForTheTableIsHeaderCorrupt) {
  // The current allocator is kept so the wrapper can forward to it. TearDown restores the whole
  // table.
  RealAlloc = Plat.Alloc;
  Plat.Alloc = AllocFailingTheTable;
  for (int failing : {1, 2}) {  // the work buffer, the table's own block
    SCOPED_TRACE(failing);
    TableAllocations = 0;
    FailingTableAllocation = failing;
    EXPECT_FALSE(Start());
    // The count equals `failing`, which shows start-up makes no further table-sized request after
    // the failure.
    EXPECT_EQ(TableAllocations, failing);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, kCorrupt);
    EXPECT_EQ(MessageTable, nullptr);
    Shutdown();
  }
}

// Conversions counts the calls, and ConvertedLength keeps the length of the last one.
int Conversions;
uint32_t ConvertedLength;
// Stands in for an OEM code page whose conversion shows: letters up.
void UpperCaseOemToAnsi(char *text, uint32_t length) {
  Conversions++;
  ConvertedLength = length;
  for (uint32_t i = 0; i < length; i++)
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = (char)(text[i] - 'a' + 'A');
}

TEST_F(BuiltIn, OnlyTheTextsGoThroughTheOemConversion) {
  Conversions = 0;
  Plat.OemToAnsi = UpperCaseOemToAnsi;
  ASSERT_TRUE(Start());
  EXPECT_EQ(Conversions, 1);
  // The single conversion covers exactly the texts, from the table's start up to the template.
  // Upper-casing the template as well would turn its face into "MS SANS SERIF".
  EXPECT_EQ(ConvertedLength, (uint32_t)(GetMessageText(52) - MessageTable));
  EXPECT_STREQ(GetMessageText(MSG_SETUP), "SETUP");
  EXPECT_STREQ(GetMessageText(MSG_THIS_FILE), "THIS SELF-EXTRACTOR FILE");
  Dialog d = ParseTemplate((const uint8_t *)GetMessageText(52), 650);
  EXPECT_EQ(d.face, "MS Sans Serif");
  ASSERT_EQ(d.controls.size(), 14u);
  EXPECT_EQ(d.controls[13].cls, "meter");
}

}  // namespace
