// The abort poll between output blocks, on the host's window layer: which
// queued messages raise the question, which are dropped and which reach
// their window.
#include <gtest/gtest.h>

#include <vector>

#include "common/abort.h"
#include "platform/host/host.h"
#include "startup/startup.h"
#include "tests/unit/support.h"
#include "ui/status.h"

namespace {

// Messages that any of the three test windows received through Record, in order. SetUp and every
// table row clear it, so each count covers a single poll.
std::vector<UINT> Delivered;
LRESULT Record(HWND, UINT message, WPARAM, LPARAM) {
  Delivered.push_back(message);
  return 0;
}

// Fixture with three windows: a dialog that becomes MainWindow, a button inside it with id IDOK,
// and a separate top-level window. All of them record into Delivered. Plat is saved before the
// test and restored after it, so a test can replace entries such as MessageBox.
class Poll : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadTexts();
    HostClearUser();
    saved = Plat;
    // The button is a child of the dialog, so a click on it is expected to ask, just as a click on
    // the dialog does. A click on other is expected to ask nothing.
    dialog = HostCreateWindow(nullptr, 0, Record);
    button = HostCreateWindow(dialog, IDOK, Record);
    other = HostCreateWindow(nullptr, 0, Record);
    MainWindow = dialog;
    Delivered.clear();
    LoadCursors();
  }
  void TearDown() override {
    MainWindow = nullptr;
    HostDestroyWindow(dialog);
    HostDestroyWindow(other);
    HostClearUser();
    Plat = saved;
  }
  PlatformTable saved;
  HWND dialog, button, other;
};

TEST_F(Poll, EachMessageIsAskedDroppedOrDispatched) {
  // Only bit 31 of lParam differs between the two character rows. The row with bit 31 set asks;
  // the row with it clear is dropped.
  const LPARAM held = 0, pressed = (LPARAM)0x80000000u;
  struct Row {
    const char *what;
    HWND to;
    UINT message;
    LPARAM lParam;
    bool asks;
    bool delivered;
  } rows[] = {
      {"click on the dialog", nullptr, WM_LBUTTONDOWN, 0, true, false},
      {"click on a button", nullptr, WM_LBUTTONDOWN, 0, true, false},
      {"double click", nullptr, WM_LBUTTONDBLCLK, 0, true, false},
      {"key", nullptr, WM_KEYDOWN, 0, true, false},
      {"frame click", nullptr, WM_NCLBUTTONDOWN, 0, true, false},
      {"frame double click", nullptr, WM_NCLBUTTONDBLCLK, 0, true, false},
      {"list key", nullptr, WM_VKEYTOITEM, 0, true, false},
      {"character, bit 31 set", nullptr, WM_CHAR, pressed, true, false},
      {"character, bit 31 clear", nullptr, WM_CHAR, held, false, false},
      {"mouse move", nullptr, WM_MOUSEMOVE, 0, false, false},
      {"frame mouse move", nullptr, WM_NCMOUSEMOVE, 0, false, false},
      {"set cursor", nullptr, WM_SETCURSOR, 0, false, false},
      {"timer", nullptr, WM_TIMER, 0, false, true},
      {"right click", nullptr, 0x204 /* WM_RBUTTONDOWN */, 0, false, true},
      {"click on another window", nullptr, WM_LBUTTONDOWN, 0, false, false},
  };
  // Each row posts one message with No scripted, then checks four things: the poll returns false,
  // at most the row's box appeared, only a timer or a right click reached its window, and the
  // queue is empty.
  for (Row &row : rows) {
    SCOPED_TRACE(row.what);
    // The rows leave `to` null, so the target is picked by the row's text. Any row not named here
    // goes to the dialog.
    HWND to = std::string(row.what) == "click on a button" ? button
              : std::string(row.what) == "click on another window" ? other
                                                                     : dialog;
    ScriptUser({IDNO});
    Delivered.clear();
    HostPostMessage(to, row.message, 0, row.lParam);
    EXPECT_FALSE(PollAbort());
    EXPECT_EQ(Boxes().size(), row.asks ? 1u : 0u);
    EXPECT_EQ(Delivered.size(), row.delivered ? 1u : 0u);
    EXPECT_EQ(HostQueuedMessages(), 0u);
  }
}

// The first timer is dispatched and the key raises the question. Yes ends the poll right there, so
// the second timer stays queued.
TEST_F(Poll, YesAbortsAndLeavesTheRestQueued) {
  ScriptUser({IDYES});
  HostPostMessage(dialog, WM_TIMER, 0, 0);
  HostPostMessage(button, WM_KEYDOWN, 0, 0);
  HostPostMessage(dialog, WM_TIMER, 0, 0);
  EXPECT_TRUE(PollAbort());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "Abort unzip operation?");
  // MB_DEFBUTTON2 makes No the default button of the question.
  EXPECT_EQ(Boxes()[0].style, (UINT)(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
  EXPECT_EQ(Delivered, std::vector<UINT>{WM_TIMER});
  EXPECT_EQ(HostQueuedMessages(), 1u);
}

TEST_F(Poll, MouseMovementKeepsTheWaitCursor) {
  // Starting from the arrow shows that the poll itself puts the wait cursor back after a mouse
  // move.
  Plat.SetCursor(ArrowCursor);
  HostPostMessage(dialog, WM_MOUSEMOVE, 0, 0);
  EXPECT_FALSE(PollAbort());
  EXPECT_EQ(HostCurrentCursor(), WaitCursor);
}

TEST_F(Poll, TheHostUsersDefaultAnswerIsNo) {
  // The host's own MessageBox answers here instead of the script. The false result shows that its
  // default answer is No.
  Plat.MessageBox = HostTable().MessageBox;
  HostPostMessage(dialog, WM_LBUTTONDOWN, 0, 0);
  EXPECT_FALSE(PollAbort());
  EXPECT_EQ(HostBoxes().size(), 1u);
}

}  // namespace
