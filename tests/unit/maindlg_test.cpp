// The main dialog on the host's window layer: what it shows, what Unzip
// does in each branch, and when the Meter is revealed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/abort.h"
#include "extract/output.h"
#include "extract/pipeline.h"
#include "extract/walker.h"
#include "platform/callcount.h"
#include "platform/host/host.h"
#include "startup/cmdline.h"
#include "startup/image.h"
#include "startup/startup.h"
#include "tests/unit/support.h"
#include "codec/zipcrypt.h"
#include "platform/text.h"
#include "ui/maindlg.h"
#include "ui/meter.h"
#include "ui/password.h"
#include "ui/status.h"

namespace {

// What a look into the running dialog saw.
struct Seen {
  std::string title, intro, folder, status, runLabel, runText;
  bool runVisible = false;
  UINT runChecked = 0;
  bool browse = false, meterVisible = false, statusVisible = false, unzipEnabled = false;
  UINT overwrite = 0;
  int defaultId = 0;
  uint32_t limit = 0;
};
std::vector<Seen> Looks;

void Look(HWND dialog) {
  Seen s;
  s.title = HostWindowText(dialog);
  s.intro = HostWindowText(Plat.GetDlgItem(dialog, IDC_INTRO));
  s.folder = HostWindowText(Plat.GetDlgItem(dialog, IDC_FOLDER));
  s.status = HostWindowText(Plat.GetDlgItem(dialog, IDC_STATUS));
  s.browse = Plat.GetDlgItem(dialog, IDC_BROWSE) != nullptr;
  s.runLabel = HostWindowText(Plat.GetDlgItem(dialog, IDC_RUNCMD));
  s.runText = HostWindowText(Plat.GetDlgItem(dialog, IDC_RUNCMD_TEXT));
  s.runVisible = HostWindowVisible(Plat.GetDlgItem(dialog, IDC_RUNCMD));
  s.runChecked = Plat.IsDlgButtonChecked(dialog, IDC_RUNCMD);
  s.meterVisible = HostWindowVisible(Plat.GetDlgItem(dialog, IDC_METER));
  s.statusVisible = HostWindowVisible(Plat.GetDlgItem(dialog, IDC_STATUS));
  s.unzipEnabled = HostWindowEnabled(Plat.GetDlgItem(dialog, IDOK));
  s.overwrite = Plat.IsDlgButtonChecked(dialog, IDC_OVERWRITE);
  s.defaultId = HostDialogDefaultId(dialog);
  s.limit = HostEditLimit(Plat.GetDlgItem(dialog, IDC_FOLDER));
  Looks.push_back(s);
}

HostAction Type(int id, const std::string &text) { return {HostAction::TYPE, id, text, 0, nullptr}; }
HostAction Click(int id) { return {HostAction::CLICK, id, "", 0, nullptr}; }
HostAction LookNow() { return {HostAction::CALL, 0, "", 0, Look}; }
HostAction Call(void (*call)(HWND)) { return {HostAction::CALL, 0, "", 0, call}; }

// What the user will do in the folder picker, and what the machine holds,
// set from inside a run (the run's start resets the machine).
std::string Picked;
void PickFolder(HWND) { HostQueuePicked(Picked.c_str()); }
void CancelPicker(HWND) { HostQueuePickerCancel(); }
void RegisterArchiver(HWND) {
  HostSetClassesRootValue("ostrel\\shell\\open\\command", "C:\\Ostrel\\ostrel.exe \"%1\"");
}
void HoldShift(HWND) { HostSetShiftKey(true); }

class Dialog : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = Plat;
    Plat = HostTable();  // the host's own machine and user, timers and all
    dir = MakeTempDir();
    out = dir + "/out";
    Looks.clear();
  }
  void TearDown() override {
    Plat = saved;
    HostClearUser();
  }
  // Runs the whole program on an image named `name` with the user's script.
  int Run(const std::string &name, const std::vector<TestEntry> &entries,
          const std::vector<HostAction> &script, std::vector<int> answers = {},
          const ImageLayout &layout = ImageLayout(), const char *tail = "") {
    std::string image = dir + "/" + name;
    WriteFile(image, BuildImageFromEntries(entries, layout));
    HostResetMachine();
    HostClearUser();
    HostSetWindowsFolder(WinPath(dir).c_str());  // its TEMP is the default folder
    HostSetClockStepPerPoll(step);
    HostSetCodePage(codePage);
    HostSetBoxDelay(boxDelay);
    if (version) HostSetVersion(version);
    for (int a : answers) HostQueueAnswer(a);
    for (const HostAction &a : script) HostScript(a);
    for (const HostAction &a : nested) HostScriptNested(a);
    HostSetModulePath(WinPath(image).c_str());
    LoadBlock(image);
    UnzipFolder[0] = 0;
    return MainRoutine(tail);
  }
  std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const HostBox &b : HostBoxes()) texts.push_back(b.text);
    return texts;
  }
  PlatformTable saved;
  std::vector<HostAction> nested;  // the password dialog's user
  std::string dir, out;
  uint32_t step = 0, boxDelay = 0;  // the clock during a run and while a box is up
  UINT codePage = 1252;
  uint32_t version = 0;  // 0: the host's default
};

TEST_F(Dialog, InitialisationShowsNameTitleAndFolder) {
  std::string name24 = std::string(20, 'n') + ".exe", name25 = std::string(21, 'n') + ".exe";
  ImageLayout layout;
  layout.headerStrings = {".", "", "", "", ""};
  Run(name24, {{"a.txt", "x"}}, {LookNow()}, {}, layout);
  ASSERT_EQ(Looks.size(), 1u);
  EXPECT_EQ(Looks[0].intro, "To unzip all files in " + name24 +
                                " to the specified folder press the Unzip button.");
  EXPECT_EQ(Looks[0].title, "Ostrel Self-Extractor - " + name24);
  EXPECT_EQ(Looks[0].folder, WinPath(dir));  // "." is the image's folder
  EXPECT_TRUE(Looks[0].browse);
  EXPECT_FALSE(Looks[0].meterVisible);
  EXPECT_TRUE(Looks[0].statusVisible);
  EXPECT_EQ(Looks[0].status, "");
  EXPECT_EQ(Looks[0].limit, 260u);

  Looks.clear();
  layout.headerStrings = {"", "", "", "Acme Setup", ""};
  layout.flags = SFX_SETUP_TITLE | SFX_CUSTOM_CAPTION | SFX_OVERWRITE;
  Run(name25, {{"a.txt", "x"}}, {LookNow()}, {IDOK}, layout);
  ASSERT_EQ(Looks.size(), 1u);
  EXPECT_EQ(Looks[0].intro, "To unzip all files in this self-extractor file to the specified "
                            "folder press the Unzip button.");
  EXPECT_EQ(Looks[0].title, "Acme Setup");
  EXPECT_EQ(Looks[0].overwrite, (UINT)BST_CHECKED);
  if (!getenv("TMP") && !getenv("TEMP")) {
    EXPECT_EQ(Looks[0].folder, WinPath(dir) + "\\TEMP");
  }

  Looks.clear();
  layout.flags = SFX_SETUP_TITLE;  // the caption only counts with its flag
  Run(name25, {{"a.txt", "x"}}, {LookNow()}, {IDOK}, layout);
  EXPECT_EQ(Looks[0].title, "Setup");
}

TEST_F(Dialog, UnzipBranches) {
  std::vector<TestEntry> entries = {{"a.txt", "alpha"}, {"b.txt", "beta"}};
  // An empty folder: the box, and the dialog stays open with Unzip enabled.
  int code = Run("s.exe", entries, {Type(IDC_FOLDER, ""), Click(IDOK), LookNow()});
  EXPECT_EQ(code, 0);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"No folder specified."});
  EXPECT_TRUE(Looks.back().unzipEnabled);
  EXPECT_EQ(Looks.back().defaultId, IDCANCEL);

  // A completed run: the count in the status line and a box; a second Unzip
  // counts afresh.
  Looks.clear();
  code = Run("s.exe", entries,
             {Type(IDC_FOLDER, WinPath(out)), Click(IDOK), LookNow(), Click(IDOK), LookNow()},
             {IDOK, IDYES, IDYES, IDOK});
  EXPECT_EQ(code, 0);
  ASSERT_EQ(Looks.size(), 2u);
  EXPECT_EQ(Looks[0].status, "2 file(s) unzipped successfully");
  EXPECT_EQ(Looks[1].status, "2 file(s) unzipped successfully");
  EXPECT_EQ(BoxTexts().front(), "2 file(s) unzipped successfully");
  EXPECT_EQ(ReadFile(out + "/b.txt"), "beta");

  // An aborted run ends the dialog with the run's code.
  Looks.clear();
  TestEntry bad{"bad.txt", "damaged"};
  bad.crc = 1;
  code = Run("s.exe", {bad}, {Type(IDC_FOLDER, WinPath(out)), Click(IDOK), LookNow()});
  EXPECT_EQ(code, ABORT_ERROR);
  EXPECT_TRUE(Looks.empty());  // the dialog ended before the look
}

void FailOutsideARun(HWND) { ReportFatal("not enough memory"); }

TEST_F(Dialog, AFatalReportOutsideARunEndsTheProgram) {
  int code = Run("f.exe", {{"a.txt", "x"}}, {{HostAction::CALL, 0, "", 0, FailOutsideARun}});
  EXPECT_EQ(code, ABORT_ERROR);
  ASSERT_EQ(HostBoxes().size(), 1u);
  EXPECT_EQ(HostBoxes()[0].text, "not enough memory");
  EXPECT_EQ(HostBoxes()[0].style, (UINT)(MB_OK | MB_ICONERROR));
}

TEST_F(Dialog, AutoModeClosesAfterSuccessAndStaysAfterAnError) {
  ImageLayout layout;
  layout.flags = SFX_AUTO;
  int code = Run("a.exe", {{"a.txt", "x"}}, {LookNow()}, {}, layout,
                 ("-auto " + WinPath(out)).c_str());
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(HostBoxes().empty());  // no success box
  EXPECT_TRUE(Looks.empty());        // closed by itself
  EXPECT_EQ(ReadFile(out + "/a.txt"), "x");

  // A folder the code page cannot take: the error, and the dialog stays.
  codePage = 932;
  code = Run("a.exe", {{"a.txt", "x"}}, {LookNow()}, {}, layout, "-auto C:\\\x95\x5C");
  EXPECT_EQ(code, ABORT_ERROR);
  EXPECT_EQ(Looks.size(), 1u);
  ASSERT_EQ(HostBoxes().size(), 1u);
  EXPECT_EQ(HostBoxes()[0].text,
            "The selected folder contains unsupported\ncharacters, please choose a different "
            "folder.");
}

// Unattended, an end without a completed run is never a success: the exit
// code is 2 whether AUTO came from the image or the command line.  A folder
// after AUTO that does not fit stays empty through the dialog's
// initialisation, which would otherwise put TMP's folder in its place.
TEST_F(Dialog, UnattendedWithoutACompletedRunEndsWithAnError) {
  std::string tmp = dir + "/tmp";
  MakeDir(tmp);
  struct TmpForTheTest {
    explicit TmpForTheTest(const std::string &value) {
      const char *old = getenv("TMP");
      had = old != nullptr;
      if (had) saved = old;
      setenv("TMP", value.c_str(), 1);
    }
    ~TmpForTheTest() {
      if (had)
        setenv("TMP", saved.c_str(), 1);
      else
        unsetenv("TMP");
    }
    bool had;
    std::string saved;
  } tmpVariable(WinPath(tmp));
  std::string tooLong = "-auto C:\\" + std::string(PATH_SIZE, 'x');
  std::string unsupported = "C:\\\x95\x5C";
  const char *noFolder = "No folder specified.";
  const char *refused =
      "The selected folder contains unsupported\ncharacters, please choose a different folder.";
  struct Row {
    const char *what;
    uint32_t flags;
    std::string headerFolder, tail, box, folderShown;
    int exitCode;
  } rows[] = {
      {"AUTO with a folder that does not fit", 0, "", tooLong, noFolder, "", ABORT_ERROR},
      {"the image's AUTO, the same folder", SFX_AUTO, "", tooLong, noFolder, "", ABORT_ERROR},
      {"the image's AUTO, a refused folder", SFX_AUTO, unsupported, "", refused, unsupported,
       ABORT_ERROR},
      {"the image's AUTO undone by NOAUTO", SFX_AUTO, unsupported, "-noauto", "", unsupported, 0},
  };
  codePage = 932;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Looks.clear();
    ImageLayout layout;
    layout.flags = row.flags;
    layout.headerStrings = {row.headerFolder, "", "", "", ""};
    int code = Run("u.exe", {{"a.txt", "x"}}, {LookNow()}, {}, layout, row.tail.c_str());
    EXPECT_EQ(code, row.exitCode);
    ASSERT_EQ(Looks.size(), 1u);
    EXPECT_EQ(Looks[0].folder, row.folderShown);
    EXPECT_EQ(BoxTexts(), row.box.empty() ? std::vector<std::string>{}
                                          : std::vector<std::string>{row.box});
    EXPECT_FALSE(Exists(tmp + "/a.txt"));
  }
}

// The Help box holds message 38 whole with the longest name an image path
// leaves room for.
TEST_F(Dialog, HelpNamesALongImageWhole) {
  std::string name = std::string(246, 'h') + ".exe";
  std::string image = dir + "/" + name;
  WriteFile(image, BuildImageFromEntries({{"a.txt", "x"}}));
  HostResetMachine();
  HostClearUser();
  HostMapDrive('D', dir.c_str());
  HostScript(Click(IDC_HELP));
  HostSetModulePath(("D:\\" + name).c_str());
  LoadBlock(image);
  UnzipFolder[0] = 0;
  MainRoutine("");
  ASSERT_EQ(HostBoxes().size(), 1u);
  EXPECT_EQ(HostBoxes()[0].text,
            "To unzip all files in " + name +
                " press the \"Unzip\" button. Files will be unzipped to the folder specified in "
                "the \"Unzip To Folder\" field. This folder will be created if it does not "
                "exist.\n\nYou can also unzip this file with a standard zip utility like Ostrel "
                "or PKUNZIP.");
}

// The reveal: a run that is still going after 500 ms with less than a third
// done shows the Meter (and hides the status line); a large archive shows
// it at once; a tick while a box is up is ignored.
TEST_F(Dialog, MeterReveal) {
  std::string data(200000, 'z');
  std::vector<HostAction> unzip = {Type(IDC_FOLDER, WinPath(out)), Click(IDOK), LookNow()};
  struct Row {
    const char *what;
    uint32_t stepPerPoll, boxDelay;
    bool existing;
    bool revealed;
  } rows[] = {
      {"the clock stands still", 0, 0, false, false},
      {"500 ms pass early in the run", 100, 0, false, true},
      {"500 ms pass after a third is done", 10, 0, false, false},
      {"the tick comes while a box is up", 0, 600, true, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    RemoveTree(out);
    if (row.existing) {
      MakeDir(out);
      WriteFile(out + "/big.bin", "old");
    }
    Looks.clear();
    step = row.stepPerPoll;
    boxDelay = row.boxDelay;
    Run("m.exe", {{"big.bin", data}}, unzip, {IDYES, IDOK});
    EXPECT_EQ(MeterVisible, row.revealed);
    ASSERT_EQ(Looks.size(), 1u);
    EXPECT_EQ(Looks[0].statusVisible, !row.revealed);
    EXPECT_EQ(ReadFile(out + "/big.bin"), data);
  }
}

TEST_F(Dialog, LargeArchivesShowTheMeterAtOnce) {
  std::string data(0x90000, 'z');
  Run("l.exe", {{"big.bin", data}}, {Type(IDC_FOLDER, WinPath(out)), Click(IDOK), LookNow()},
      {IDOK});
  EXPECT_TRUE(MeterVisible);
  ASSERT_EQ(Looks.size(), 1u);
  EXPECT_FALSE(Looks[0].statusVisible);  // hidden for the Meter, and not shown again
}

// The Meter's paints during a run of a large archive, with 16 ms passing
// between two reads of the clock: every position and name the run reaches
// at its 64 KiB marks is shown, in order, and no paint repeats the one
// before it (the percentage moves once in several marks).
TEST_F(Dialog, TheMeterPaintsEachNewPositionOrNameOnce) {
  static uint32_t Now;
  Now = 0x40000000;
  Plat.TickCount = [] { return Now += 16; };
  const uint32_t mb = 1 << 20;
  std::vector<TestEntry> entries = {{"first.bin", std::string(4 * mb, 'a')},
                                    {"second.bin", std::string(2 * mb, 'b')},
                                    {"third.bin", std::string(4 * mb + 6144, 'c')}};
  uint32_t total = 0;
  for (const TestEntry &e : entries) total += (uint32_t)e.data.size();
  // The marks as the pipeline reaches them: full blocks only.
  typedef std::pair<uint32_t, std::string> Shown;  // percentage, text
  std::vector<Shown> expected = {{0, "Unzipping first.bin"}};
  uint32_t done = 0, mark = 0;
  for (const TestEntry &e : entries)
    for (uint32_t block = 0; block < e.data.size() / 2048; block++) {
      done += 2048;
      if (done < mark + 65536) continue;
      mark = done;
      Shown now = {MeterPercent(done, total), "Unzipping " + e.name};
      if (now != expected.back()) expected.push_back(now);
    }
  expected.push_back({100, "Unzipping third.bin"});  // the run's end sets it again

  HostClearPainted();
  EntryDisplayPath[0] = 0;  // the name an earlier run left
  Run("p.exe", entries, {Type(IDC_FOLDER, WinPath(out)), Click(IDOK)}, {IDOK});
  ASSERT_TRUE(MeterVisible);
  // One paint draws the filled part in the highlight colour, then the rest;
  // the paints of the dialog's start name no entry.
  std::vector<std::pair<int32_t, std::string>> painted;
  int32_t width = 0;
  for (const HostPaint &p : HostPainted()) {
    if (p.text.compare(0, 10, "Unzipping ") != 0 || p.text.size() == 10) continue;
    if (p.backColor == Plat.GetSysColor(COLOR_HIGHLIGHT))
      painted.push_back({p.rect.right, p.text});
    else
      width = p.rect.right;
  }
  ASSERT_GT(width, 0);
  ASSERT_EQ(painted.size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) {
    EXPECT_EQ(painted[i].first, MeterFilledWidth(width, (uint16_t)expected[i].first, 100)) << i;
    EXPECT_EQ(painted[i].second, expected[i].second) << i;
  }
}

// What a longer run costs the dialog: per 64 KiB mark nothing, not even a
// look-up of the Meter, and one position message per new position shown,
// at most one per 16 ms.  The clock moves on `step` ms each time it is read.
TEST_F(Dialog, AMegabyteMoreAsksTheDialogOnlyForNewPositions) {
  static uint32_t Now, Step;
  Plat.TickCount = [] { return Now += Step; };
  struct Counts {
    uint32_t lookUps, messages, positions;
  };
  auto counted = [&](uint32_t blocks, uint32_t step) {
    Now += 0x100000;  // long after any paint of an earlier run
    Step = step;
    Counts c{0, 0, 0};
    uint32_t total = blocks * 2048, shown = 0;
    for (uint32_t mark = 32; mark <= blocks; mark += 32) {
      uint16_t now = MeterPercent(mark * 2048, total);
      if (now != shown) c.positions++;
      shown = now;
    }
    RemoveTree(out);
    StartCallCounting();
    Run("c.exe", {{"m.bin", std::string(total, 'm')}},
        {Type(IDC_FOLDER, WinPath(out)), Click(IDOK)}, {IDOK});
    StopCallCounting();
    EXPECT_TRUE(MeterVisible);
    c.lookUps = CallCount("GetDlgItem");
    c.messages = CallCount("SendMessage");
    return c;
  };
  Counts small = counted(512, 16), large = counted(4096, 16);  // 1 and 8 MiB
  EXPECT_GT(large.positions, small.positions);
  EXPECT_EQ(large.lookUps, small.lookUps);
  EXPECT_EQ(large.messages - small.messages, large.positions - small.positions);
  // While no time passes, the run's first new position is shown and no
  // other until the run's end, however long the run.
  Counts still = counted(512, 0), stillLarge = counted(4096, 0);
  EXPECT_EQ(stillLarge.messages, still.messages);
  EXPECT_EQ(small.messages - still.messages, small.positions - 1);
}

// What more files cost the dialog while the status line names them: no
// look-up of the dialog's items, and a name at most once per 16 ms.  The
// clock moves on `step` ms each time it is read.
TEST_F(Dialog, StatusLineNamesFilesAtMostEvery16ms) {
  static uint32_t Now, Step;
  Plat.TickCount = [] { return Now += Step; };
  auto counted = [&](int files, uint32_t step) {
    std::vector<TestEntry> entries;
    for (int i = 0; i < files; i++) entries.push_back({"f" + std::to_string(i) + ".txt", "tiny"});
    RemoveTree(out);
    Now = 1000;
    Step = step;
    StartCallCounting();
    Run("t.exe", entries, {Type(IDC_FOLDER, WinPath(out)), Click(IDOK)}, {IDOK});
    StopCallCounting();
    EXPECT_FALSE(MeterVisible);
    return std::make_pair(CallCount("GetDlgItem"), CallCount("SetWindowText"));
  };
  auto few = counted(10, 0), more = counted(30, 0);
  EXPECT_EQ(more.first, few.first);
  EXPECT_EQ(more.second, few.second);  // the first name, then none while no time passes
  // Two reads of the clock per tiny file: at 4 ms a read, a name every
  // second file; at 20 ms, every file's.
  auto paced = counted(30, 4), every = counted(30, 20);
  EXPECT_EQ(every.second - more.second, 29u);
  EXPECT_GT(paced.second, more.second + 10);
  EXPECT_LT(paced.second, every.second - 10);
}

// ---- The password dialog ----

struct PasswordLook {
  std::string title, held;
  bool prompt = false, edit = false, focusOnEdit = false;
  RECT rect{};
  bool fontToDialog = false, fontToEdit = false, fontToPrompt = false;
};
std::vector<PasswordLook> PasswordLooks;
std::vector<std::string> Held;  // Password as the main dialog saw it
std::vector<HWND> FontSentTo;

std::string HeldText() { return Password ? Password : "(none)"; }

void LookAtPassword(HWND dialog) {
  PasswordLook p;
  p.title = HostWindowText(dialog);
  HWND edit = Plat.GetDlgItem(dialog, IDC_PASSWORD), prompt = Plat.GetDlgItem(dialog, IDC_PWD_PROMPT);
  p.prompt = prompt != nullptr;
  p.edit = edit != nullptr;
  p.focusOnEdit = edit && HostFocus() == edit;
  p.rect = HostWindowRect(dialog);
  p.held = HeldText();
  for (HWND w : FontSentTo) {
    p.fontToDialog |= w == dialog;
    p.fontToEdit |= w == edit;
    p.fontToPrompt |= w == prompt;
  }
  PasswordLooks.push_back(p);
}
void KeepHeld(HWND) { Held.push_back(HeldText()); }

LRESULT (*realSend)(HWND, UINT, WPARAM, LPARAM);
LRESULT RecordFont(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETFONT && wParam && (HFONT)wParam == DbcsFont) FontSentTo.push_back(window);
  return realSend(window, message, wParam, lParam);
}

// Every freed password must have been overwritten first.
void (*realFree)(void *);
int PasswordsFreed, PasswordsWiped;
void WatchFree(void *block) {
  if (block && block == Password) {
    PasswordsFreed++;
    if (((char *)block)[0] == 0) PasswordsWiped++;
  }
  realFree(block);
}

HostAction LookAtPasswordNow() { return {HostAction::CALL, 0, "", 0, LookAtPassword}; }
HostAction KeepHeldNow() { return {HostAction::CALL, 0, "", 0, KeepHeld}; }

TestEntry Secret(const std::string &name, const std::string &data, const std::string &password) {
  TestEntry e{name, data};
  e.password = password;
  return e;
}

class PasswordDialog : public Dialog {
 protected:
  void SetUp() override {
    Dialog::SetUp();
    PasswordLooks.clear();
    Held.clear();
    FontSentTo.clear();
    layout.flags = SFX_ENCRYPTED;
  }
  ImageLayout layout;
};

TEST_F(PasswordDialog, AsksBeforeTheRunCentredWithTheFocusOnTheEdit) {
  nested = {LookAtPasswordNow(), Type(IDC_PASSWORD, ""), Click(IDOK), LookAtPasswordNow(),
            Type(IDC_PASSWORD, "secret"), Click(IDOK)};
  int code = Run("p.exe", {Secret("a.txt", "alpha", "secret"), {"plain.txt", "open"}},
                 {Type(IDC_FOLDER, WinPath(out)), Click(IDOK), KeepHeldNow(), LookNow()}, {IDOK},
                 layout);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(PasswordLooks.size(), 2u);  // OK with an empty edit left it open
  const PasswordLook &p = PasswordLooks[0];
  EXPECT_EQ(p.title, "Ostrel Self-Extractor - Password");
  EXPECT_TRUE(p.prompt && p.edit);
  EXPECT_TRUE(p.focusOnEdit);
  // 186 x 76 units (372 x 152 pixels on the host) centred on 1024 x 768.
  EXPECT_EQ(p.rect.left, 326);
  EXPECT_EQ(p.rect.top, 308);
  EXPECT_EQ(p.rect.right - p.rect.left, 372);
  EXPECT_EQ(PasswordLooks[1].held, "(none)");
  EXPECT_EQ(Held, std::vector<std::string>{"secret"});
  EXPECT_EQ(ReadFile(out + "/a.txt"), "alpha");
  EXPECT_EQ(Looks.back().status, "2 file(s) unzipped successfully");
  EXPECT_EQ(Password, nullptr);  // shutdown let go of it
}

TEST_F(PasswordDialog, CancelStopsThatUnzipAndKeepsThePasswordAndEveryUnzipAsksAgain) {
  realFree = Plat.Free;
  Plat.Free = WatchFree;
  PasswordsFreed = PasswordsWiped = 0;
  nested = {Click(IDCANCEL),                                 // first Unzip: no run
            Type(IDC_PASSWORD, "secret"), Click(IDOK),       // second: the run
            LookAtPasswordNow(), Click(IDCANCEL),            // third: asked again, cancelled
            Type(IDC_PASSWORD, "secret"), Click(IDOK)};      // fourth: replaced
  std::vector<HostAction> unzipAndLook = {Click(IDOK), KeepHeldNow(), LookNow()};
  std::vector<HostAction> script = {Type(IDC_FOLDER, WinPath(out))};
  for (int i = 0; i < 4; i++) script.insert(script.end(), unzipAndLook.begin(), unzipAndLook.end());
  int code = Run("c.exe", {Secret("a.txt", "alpha", "secret")}, script,
                 {IDOK, IDYES, IDOK}, layout);
  Plat.Free = realFree;
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Held, (std::vector<std::string>{"(none)", "secret", "secret", "secret"}));
  ASSERT_EQ(Looks.size(), 4u);
  EXPECT_TRUE(Looks[0].unzipEnabled);
  EXPECT_EQ(Looks[0].status, "");  // no run, no message
  EXPECT_EQ(Looks[1].status, "1 file(s) unzipped successfully");
  EXPECT_EQ(Looks[2].status, "");
  EXPECT_TRUE(Looks[2].unzipEnabled);
  EXPECT_EQ(Looks[3].status, "1 file(s) unzipped successfully");
  ASSERT_EQ(PasswordLooks.size(), 1u);
  EXPECT_EQ(PasswordLooks[0].held, "secret");
  // The boxes: the two runs' successes and the overwrite question between.
  EXPECT_EQ(HostBoxes().size(), 3u);
  // Replaced by the fourth OK, and let go at shutdown: both overwritten.
  EXPECT_EQ(PasswordsFreed, 2);
  EXPECT_EQ(PasswordsWiped, 2);
}

TEST_F(PasswordDialog, ALongPasswordIsCutTo254Characters) {
  std::string typed(300, 'p'), kept(254, 'p');
  nested = {Type(IDC_PASSWORD, typed), Click(IDOK)};
  int code = Run("l.exe", {Secret("a.txt", "alpha", kept)},
                 {Type(IDC_FOLDER, WinPath(out)), Click(IDOK), KeepHeldNow()}, {IDOK}, layout);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Held, std::vector<std::string>{kept});
  EXPECT_EQ(ReadFile(out + "/a.txt"), "alpha");
}

TEST_F(PasswordDialog, TheDbcsFontGoesToTheDialogAndTheEditOnly) {
  realSend = Plat.SendMessage;
  Plat.SendMessage = RecordFont;
  codePage = 932;
  nested = {LookAtPasswordNow(), Click(IDCANCEL)};
  Run("d.exe", {Secret("a.txt", "alpha", "secret")}, {Type(IDC_FOLDER, WinPath(out)), Click(IDOK)},
      {}, layout);
  Plat.SendMessage = realSend;
  ASSERT_EQ(PasswordLooks.size(), 1u);
  EXPECT_TRUE(PasswordLooks[0].fontToDialog);
  EXPECT_TRUE(PasswordLooks[0].fontToEdit);
  EXPECT_FALSE(PasswordLooks[0].fontToPrompt);
}

// Unattended, a cancelled password leaves the dialog up, and the program
// ends with the error code however it is closed: nothing was unzipped.
TEST_F(PasswordDialog, CancelledInAutoModeTheExitCodeIsAnError) {
  layout.flags = SFX_ENCRYPTED | SFX_AUTO;
  nested = {Click(IDCANCEL)};
  int code = Run("a.exe", {Secret("a.txt", "alpha", "secret")}, {LookNow()}, {}, layout,
                 ("-auto " + WinPath(out)).c_str());
  EXPECT_EQ(code, ABORT_ERROR);
  EXPECT_TRUE(HostBoxes().empty());
  ASSERT_EQ(Looks.size(), 1u);
  EXPECT_TRUE(Looks[0].unzipEnabled);
  EXPECT_FALSE(Exists(out + "/a.txt"));
}

// The dialog's resources can fail in three ways, each with its own outcome.
void *(*realAlloc)(uint32_t);
int FailAllocOf600;  // which allocation of 600 bytes fails (1 = the first)
int AllocsOf600;
void *FailingAlloc(uint32_t size) {
  if (size == PASSWORD_TEMPLATE_BUFFER && ++AllocsOf600 == FailAllocOf600) return nullptr;
  return realAlloc(size);
}
INT_PTR (*realRunDialog)(HINSTANCE, const void *, HWND, DLGPROC, LPARAM);
INT_PTR NoPasswordDialog(HINSTANCE instance, const void *t, HWND owner, DLGPROC proc, LPARAM param) {
  if (owner) return -1;
  return realRunDialog(instance, t, owner, proc, param);
}

TEST_F(PasswordDialog, WhenTheDialogCannotBeShown) {
  struct Row {
    const char *what;
    uint32_t flags;
    int failAlloc;
    bool noDialog;
    int code;
    std::vector<std::string> boxes;
    bool dialogStays;
  } rows[] = {
      {"the archive not marked encrypted: no dialog, the run finds no password", 0, 0, false, 2,
       {"No password specified"}, false},
      {"no template buffer: the program ends", SFX_ENCRYPTED, 1, false, 2,
       {"no memory for resources"}, false},
      {"no template block: no run, no message", SFX_ENCRYPTED, 2, false, 0, {}, true},
      {"the dialog cannot be made: the run goes on", SFX_ENCRYPTED, 0, true, 2,
       {"No password specified"}, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Looks.clear();
    RemoveTree(out);
    realAlloc = Plat.Alloc;
    realRunDialog = Plat.RunDialog;
    AllocsOf600 = 0;
    FailAllocOf600 = row.failAlloc;
    Plat.Alloc = FailingAlloc;
    if (row.noDialog) Plat.RunDialog = NoPasswordDialog;
    layout.flags = row.flags;
    nested = {Type(IDC_PASSWORD, "secret"), Click(IDOK)};
    int code = Run("f.exe", {Secret("a.txt", "alpha", "secret")},
                   {Type(IDC_FOLDER, WinPath(out)), Click(IDOK), LookNow()}, {}, layout);
    Plat.Alloc = realAlloc;
    Plat.RunDialog = realRunDialog;
    EXPECT_EQ(code, row.code);
    EXPECT_EQ(BoxTexts(), row.boxes);
    EXPECT_EQ(Looks.size(), row.dialogStays ? 1u : 0u);
    if (row.dialogStays) {
      EXPECT_TRUE(Looks[0].unzipEnabled);
    }
    EXPECT_FALSE(Exists(out + "/a.txt"));
  }
}

}  // namespace

namespace {

// Browse: a picked folder goes into the field and nothing else changes; a
// cancelled picker or an item without a path leaves the field (typed text
// included) as it was; every list and the allocator are given back.
TEST_F(Dialog, BrowseFillsTheFolderField) {
  Picked = WinPath(out);
  std::vector<TestEntry> entries = {{"a.txt", "alpha"}};
  Run("b.exe", entries,
      {Type(IDC_FOLDER, "C:\\typed"), Call(CancelPicker), Click(IDC_BROWSE), LookNow(),
       Call(PickFolder), Click(IDC_BROWSE), LookNow(), Click(IDOK)},
      {IDOK});
  ASSERT_EQ(Looks.size(), 2u);
  EXPECT_EQ(Looks[0].folder, "C:\\typed");
  EXPECT_EQ(Looks[1].folder, Picked);
  EXPECT_EQ(Looks[1].status, "");  // no run started
  EXPECT_EQ(ReadFile(out + "/a.txt"), "alpha");  // the next Unzip takes the picked folder
  const HostPicker &shown = HostLastPicker();
  EXPECT_NE(shown.owner, nullptr);
  EXPECT_EQ(shown.title, "Unzip to Folder:");
  EXPECT_EQ(shown.flags, 9u);
  EXPECT_FALSE(shown.root);
  EXPECT_FALSE(shown.hasCallback);
  EXPECT_EQ(HostShellObjectsHeld(), 0);

  struct Row {
    const char *what, *picked, *shown;
  } rows[] = {
      {"a drive's root keeps its backslash", "D:\\", "D:\\"},
      {"an item without a file-system path", "", "C:\\typed"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Looks.clear();
    Picked = row.picked;
    Run("b.exe", entries,
        {Type(IDC_FOLDER, "C:\\typed"), Call(PickFolder), Click(IDC_BROWSE), LookNow()});
    ASSERT_EQ(Looks.size(), 1u);
    EXPECT_EQ(Looks[0].folder, row.shown);
    EXPECT_TRUE(HostBoxes().empty());
    EXPECT_EQ(HostShellObjectsHeld(), 0);
  }
}

void *NoMallocEntry(HMODULE module, const char *name) {
  if (std::string(name) == "SHGetMalloc") return nullptr;
  return HostTable().GetProc(module, name);
}
int32_t WINAPI FailingMalloc(ShellAllocator **) { return (int32_t)0x80004005; }
void *FailingMallocEntry(HMODULE module, const char *name) {
  if (std::string(name) == "SHGetMalloc") return (void *)FailingMalloc;
  return HostTable().GetProc(module, name);
}

TEST_F(Dialog, BrowseNeedsTheWholeBindingAndTheAllocator) {
  // One entry point missing, or a shell older than version 4: no button.
  Plat.GetProc = NoMallocEntry;
  Run("b.exe", {{"a.txt", "x"}}, {LookNow()});
  Plat.GetProc = HostTable().GetProc;
  version = 0x00003303;  // NT 3.51
  Run("b.exe", {{"a.txt", "x"}}, {LookNow()});
  ASSERT_EQ(Looks.size(), 2u);
  EXPECT_FALSE(Looks[0].browse);
  EXPECT_FALSE(Looks[1].browse);

  // No allocator: the picker is not shown and nothing changes.
  Looks.clear();
  version = 0;
  Plat.GetProc = FailingMallocEntry;
  Run("b.exe", {{"a.txt", "x"}},
      {Type(IDC_FOLDER, "C:\\typed"), Call(CancelPicker), Click(IDC_BROWSE), LookNow()});
  ASSERT_EQ(Looks.size(), 1u);
  EXPECT_TRUE(Looks[0].browse);
  EXPECT_FALSE(HostLastPicker().shown);
  EXPECT_EQ(Looks[0].folder, "C:\\typed");
  EXPECT_TRUE(HostBoxes().empty());
}

ImageLayout WithCommand(const std::string &command, uint32_t flags = SFX_RUN_COMMAND) {
  ImageLayout layout;
  layout.headerStrings = {"", command, "", "", ""};
  layout.flags = flags;
  return layout;
}

bool FailToEnter(const char *) { return false; }

// The after-unzip command: shown in its check box (or below it when long),
// started in the unzip folder after a completed run, and the dialog ends.
TEST_F(Dialog, AfterUnzipCommand) {
  std::vector<TestEntry> entries = {{"setup.cmd", "@echo off"}, {"readme.txt", "hi"}};
  std::vector<HostAction> unzip = {Type(IDC_FOLDER, WinPath(out)), LookNow(), Click(IDOK),
                                   LookNow()};
  int code = Run("r.exe", entries, unzip, {}, WithCommand("setup.cmd\x1f/quiet"));
  EXPECT_EQ(code, 0);
  ASSERT_EQ(Looks.size(), 1u);  // ended after the command
  EXPECT_TRUE(Looks[0].runVisible);
  EXPECT_EQ(Looks[0].runChecked, (UINT)BST_CHECKED);
  EXPECT_EQ(Looks[0].runLabel, "When &done unzipping open: setup.cmd");
  EXPECT_EQ(Looks[0].runText, "");
  EXPECT_EQ(HostStartedPrograms(),
            (std::vector<std::string>{"FINDEXEC setup.cmd -", "SHELL - setup.cmd /quiet"}));
  char current[PATH_SIZE];
  Plat.GetCurrentFolder(current, PATH_SIZE);
  EXPECT_EQ(std::string(current), WinPath(out));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"2 file(s) unzipped successfully"});

  // Eleven characters go below the box; a missing program is message 14,
  // and the dialog ends all the same.
  Looks.clear();
  Run("r.exe", entries, unzip, {}, WithCommand("install.cmd"));
  ASSERT_EQ(Looks.size(), 1u);
  EXPECT_EQ(Looks[0].runLabel, "When &done unzipping open: ");
  EXPECT_EQ(Looks[0].runText, "install.cmd");
  EXPECT_EQ(BoxTexts().back(), "Error 2 running command install.cmd");

  // The user clears the box: nothing starts and the dialog stays.
  Looks.clear();
  Run("r.exe", entries,
      {Type(IDC_FOLDER, WinPath(out)), {HostAction::CHECK, IDC_RUNCMD, "", BST_UNCHECKED, nullptr},
       Click(IDOK), LookNow()},
      {}, WithCommand("setup.cmd"));
  EXPECT_EQ(Looks.size(), 1u);
  EXPECT_TRUE(HostStartedPrograms().empty());

  // The unzip folder cannot be entered: message 15 and the dialog stays.
  Looks.clear();
  Plat.SetCurrentFolder = FailToEnter;
  Run("r.exe", entries, {Type(IDC_FOLDER, WinPath(out)), Click(IDOK), LookNow()}, {},
      WithCommand("setup.cmd"));
  Plat.SetCurrentFolder = HostTable().SetCurrentFolder;
  EXPECT_EQ(Looks.size(), 1u);
  EXPECT_EQ(BoxTexts().back(), "Error changing to \"Unzip To\" folder");
  EXPECT_TRUE(HostStartedPrograms().empty());

  // Unattended: unzipped and started without a box.
  Looks.clear();
  RemoveTree(out);
  code = Run("r.exe", entries, {LookNow()}, {}, WithCommand("setup.cmd", SFX_RUN_COMMAND | SFX_AUTO),
             ("-auto " + WinPath(out)).c_str());
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(Looks.empty());
  EXPECT_TRUE(HostBoxes().empty());
  EXPECT_EQ(HostStartedPrograms(),
            (std::vector<std::string>{"FINDEXEC setup.cmd -", "SHELL - setup.cmd -"}));

  // Without its flag string 2 is another tool's text: no box, no command.
  Looks.clear();
  Run("r.exe", entries, unzip, {}, WithCommand("setup.cmd", 0));
  ASSERT_EQ(Looks.size(), 2u);
  EXPECT_FALSE(Looks[0].runVisible);
  EXPECT_TRUE(HostStartedPrograms().empty());
}

// "Run Ostrel": the registered archiver is started on the image and the
// dialog ends; unregistered, or with Shift held, message 27 and it stays.
TEST_F(Dialog, RunArchiverButton) {
  std::string image = WinPath(dir + "/o.exe");
  Run("o.exe", {{"a.txt", "x"}}, {Call(RegisterArchiver), Click(IDC_RUN_ARCHIVER), LookNow()});
  EXPECT_TRUE(Looks.empty());
  EXPECT_EQ(HostStartedPrograms(),
            std::vector<std::string>{"EXEC C:\\Ostrel\\ostrel.exe \"" + image + "\""});

  std::vector<std::vector<HostAction>> refused = {
      {Click(IDC_RUN_ARCHIVER), LookNow()},  // nothing registered
      {Call(RegisterArchiver), Call(HoldShift), Click(IDC_RUN_ARCHIVER), LookNow()},
  };
  for (const std::vector<HostAction> &script : refused) {
    Looks.clear();
    Run("o.exe", {{"a.txt", "x"}}, script);
    EXPECT_EQ(Looks.size(), 1u);
    EXPECT_TRUE(HostStartedPrograms().empty());
    ASSERT_EQ(HostBoxes().size(), 1u);
    EXPECT_EQ(HostBoxes()[0].text.substr(0, 32), "Ostrel not found on your system.");
  }
}

}  // namespace
