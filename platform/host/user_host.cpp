// The host backend's user and window layer.
//
// What Windows does with windows, reduced to what the system's logic relies
// on: windows with a parent, an id, a class, a style, a text and a procedure;
// one thread message queue; modal dialogs built from in-memory templates and
// run by a loop that dispatches the queue; timers on a clock that only
// advances when told to; painting that draws into a record instead of pixels.
// The user is a script: message boxes are answered from a queue, and a
// running dialog takes the next scripted action (type into a control, set a
// check box, click a button) whenever its queue is empty; when the script is
// done, the user closes the dialog.
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/host/host.h"

// One simulated window: its place in the tree, its text and state, and whatever the standard
// controls and the dialog loop keep on it. NewWindow and BuildDialog create them with new, and
// HostDestroyWindow deletes them.
struct HostWindow {
  HWND parent;
  int id;
  std::string text;
  HostWindowProc proc;
  // Windows owned by this one; HostDestroyWindow walks this list to destroy the whole subtree.
  std::vector<HWND> children;
  std::string className;
  uint32_t style;
  // Set only by HostRunDialog; when present, Deliver calls it before the built-in control
  // behaviour and never calls proc.
  DLGPROC dialogProc;
  bool visible;
  bool enabled;
  // The check state as BM_SETCHECK, CheckDlgButton or a scripted CHECK left it; it is not limited
  // to 0 and 1.
  UINT checked;
  // Maximum text length; a scripted TYPE action is cut to this many characters.
  uint32_t limit;
  // Storage for Get/SetWindowWord: byte offsets 0 to 14 map onto these eight words by offset/2.
  uint16_t words[8];
  RECT rect;  // in pixels, on the screen
  // Set by HostEndDialog; the HostRunDialog loop stops once it sees this, and returns result.
  bool ended;
  INT_PTR result;
  int defaultId;
  // Set by InvalidateRect and cleared by UpdateWindow, which sends WM_PAINT only while it is set.
  bool invalid;
};

// Device context state for one BeginPaint/EndPaint pair; HostExtTextOut copies it into each
// painted record.
struct HostDc {
  HWND window;
  HGDIOBJ font;
  COLORREF text, background;
  UINT align;
};

namespace {

// Scripted message box answers, used first-in first-out, one per box shown.
std::deque<int> Answers;
// Every message box shown since the last HostClearUser, with the answer it returned.
std::vector<HostBox> Boxes;
FILE *BoxEcho;
int (*BoxShown)(const char *text);
FILE *TextEcho;
std::deque<MSG> Queue;
HCURSOR Cursor;
// Two distinct tokens for the arrow and wait cursors; nothing dereferences them, they are only
// stored and compared.
HostCursor *const Cursors[2] = {(HostCursor *)1, (HostCursor *)2};
std::deque<HostAction> Script;
std::deque<HostAction> NestedScript;  // for dialogs shown over another dialog
// The control given the focus by the last dialog's WM_INITDIALOG; HostRunDialog restores the
// previous value on return.
HWND Focus;
// When true, an idle dialog with no script and no timers left is sent IDCANCEL, as if the user
// closed it.
bool CloseWhenDone = true;
HWND OpenBox;  // the message box being answered, for GetLastActivePopup
std::vector<HostPaint> Painted;

struct Timer {
  HWND window;
  UINT_PTR id;
  // The interval used to reschedule the timer each time it ticks.
  uint32_t period;
  // The clock value at or after which the next tick is posted.
  uint64_t due;
};
std::vector<Timer> Timers;
// Simulated milliseconds. It only moves through HostAdvanceClock, polling, message boxes and the
// idle dialog loop, and HostClearUser does not reset it.
uint64_t Clock;
uint32_t ClockStepPerPoll;
uint32_t BoxDelay;

struct WindowClass {
  WNDPROC proc;
  int extraBytes;
};
// Registered classes, keyed by lower-cased name so that lookups ignore case.
std::map<std::string, WindowClass> Classes;

std::string Lower(std::string s) {
  for (char &c : s) c = (char)tolower((unsigned char)c);
  return s;
}

HWND NewWindow(HWND parent, int id, const std::string &className, uint32_t style,
               const std::string &text, HostWindowProc proc) {
  // Value-initialised, so every flag, count, handle and rect starts at zero or null.
  HWND w = new HostWindow{};
  w->parent = parent;
  w->id = id;
  w->text = text;
  w->proc = proc;
  w->className = className;
  w->style = style;
  w->visible = (style & 0x10000000u) != 0;  // WS_VISIBLE
  w->enabled = true;
  // Default edit limit, the same value EM_LIMITTEXT restores when given 0.
  w->limit = 0x7FFFFFFE;
  // The parent records the child, so destroying the parent destroys it too.
  if (parent) parent->children.push_back(w);
  return w;
}

// Tells whether the answer is one of the buttons the box style shows. An unknown type field has no
// buttons, so every answer is refused for it.
bool HasButton(UINT style, int answer) {
  switch (style & MB_TYPEMASK) {
    case MB_OK:
      return answer == IDOK;
    case MB_OKCANCEL:
      return answer == IDOK || answer == IDCANCEL;
    case MB_ABORTRETRYIGNORE:
      return answer == IDABORT || answer == IDRETRY || answer == IDIGNORE;
    case MB_YESNOCANCEL:
      return answer == IDYES || answer == IDNO || answer == IDCANCEL;
    case MB_YESNO:
      return answer == IDYES || answer == IDNO;
    case MB_RETRYCANCEL:
      return answer == IDRETRY || answer == IDCANCEL;
  }
  return false;
}

// Picks the default button from the type and the default-button bits. For example, MB_YESNO with
// MB_DEFBUTTON2 gives type 4 and which 1, so the result is IDNO. An out-of-range type or default
// index falls back to the first row or the first column.
int DefaultButton(UINT style) {
  static const int buttons[6][3] = {
      {IDOK, IDOK, IDOK},      {IDOK, IDCANCEL, IDCANCEL}, {IDABORT, IDRETRY, IDIGNORE},
      {IDYES, IDNO, IDCANCEL}, {IDYES, IDNO, IDNO},        {IDRETRY, IDCANCEL, IDCANCEL},
  };
  UINT type = style & MB_TYPEMASK;
  if (type > 5) type = 0;
  UINT which = (style & MB_DEFMASK) >> 8;
  if (which > 2) which = 0;
  return buttons[type][which];
}

// Writes one line of the form "KIND text". Newlines are written as the two characters \n, so each
// record stays on a single line, and the stream is flushed at once.
void Echo(FILE *stream, const char *kind, const std::string &text) {
  if (!stream) return;
  std::string shown;
  for (char c : text) {
    if (c == '\n') shown += "\\n";
    else shown += c;
  }
  fprintf(stream, "%s %s\n", kind, shown.c_str());
  fflush(stream);
}

// Timers that have come due on the clock post their ticks.
void PostDueTimers() {
  // Each due timer posts exactly one tick, however many periods have passed, and is rescheduled
  // from the current clock rather than from its old due time. With period 100 and due 100, a jump
  // to 350 gives one tick and a new due time of 450.
  for (Timer &t : Timers) {
    if (t.due <= Clock) {
      MSG msg{};
      msg.hwnd = t.window;
      msg.message = WM_TIMER;
      msg.wParam = t.id;
      Queue.push_back(msg);
      t.due = Clock + t.period;
    }
  }
}

LRESULT Deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Dialog templates ----

const uint8_t *Align4(const uint8_t *base, const uint8_t *p) {
  // Rounds the offset from the template start up to a multiple of 4, measured from base and not as
  // an absolute address; an offset of 37 becomes 40.
  return base + (((p - base) + 3) & ~(intptr_t)3);
}

// A name or ordinal field: 0 (none), FFFF + ordinal, or a UTF-16 string.
const uint8_t *ReadNameField(const uint8_t *p, std::string *name, int *ordinal) {
  uint16_t first = (uint16_t)(p[0] | (p[1] << 8));
  *ordinal = -1;
  name->clear();
  if (first == 0xFFFF) {
    *ordinal = p[2] | (p[3] << 8);
    return p + 4;
  }
  for (;;) {
    uint16_t c = (uint16_t)(p[0] | (p[1] << 8));
    p += 2;
    if (!c) break;
    *name += (char)(c < 0x100 ? c : '?');
  }
  return p;
}

uint16_t U16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t *p) { return (uint32_t)U16(p) | ((uint32_t)U16(p + 2) << 16); }

// Dialog units become pixels at a fixed 2:1, enough for geometry tests.
RECT Pixels(int x, int y, int w, int h, const RECT &origin) {
  // For example, x=10, y=5, w=20 and h=8 from origin (0,0) give {20,10,60,26}.
  return RECT{origin.left + 2 * x, origin.top + 2 * y, origin.left + 2 * (x + w),
              origin.top + 2 * (y + h)};
}

HWND BuildDialog(const uint8_t *t, HWND owner) {
  const uint8_t *base = t;
  // Header layout: style (4 bytes), extended style (4), item count (2), then x, y, cx and cy as
  // signed 16-bit values, and the menu, class and title fields from byte 18.
  uint32_t style = U32(t);
  uint16_t count = U16(t + 8);
  int x = (int16_t)U16(t + 10), y = (int16_t)U16(t + 12), cx = (int16_t)U16(t + 14),
      cy = (int16_t)U16(t + 16);
  const uint8_t *p = t + 18;
  std::string menu, cls, title, face;
  int ordinal;
  p = ReadNameField(p, &menu, &ordinal);
  p = ReadNameField(p, &cls, &ordinal);
  p = ReadNameField(p, &title, &ordinal);
  if (style & 0x40) {  // DS_SETFONT: point size and face
    // Skips the 2-byte point size; the face name follows.
    p += 2;
    p = ReadNameField(p, &face, &ordinal);
  }
  HWND dialog = NewWindow(owner, 0, "#32770", style, title, nullptr);
  // The dialog rect is placed at screen origin (0,0); controls are then placed relative to it.
  dialog->rect = Pixels(x, y, cx, cy, RECT{0, 0, 0, 0});
  for (uint16_t i = 0; i < count; i++) {
    // Every item starts on a 4-byte boundary measured from the template start.
    p = Align4(base, p);
    uint32_t itemStyle = U32(p);
    int ix = (int16_t)U16(p + 8), iy = (int16_t)U16(p + 10), iw = (int16_t)U16(p + 12),
        ih = (int16_t)U16(p + 14);
    int id = U16(p + 16);
    // The fixed part of an item is style, extended style, x, y, cx, cy and id: 18 bytes.
    p += 18;
    std::string itemClass, text;
    int classOrdinal, textOrdinal;
    p = ReadNameField(p, &itemClass, &classOrdinal);
    p = ReadNameField(p, &text, &textOrdinal);
    uint16_t extra = U16(p);
    // Skips the creation-data length word and then that many bytes of data.
    p += 2 + extra;
    // Predefined class ordinals map onto the standard class names; any other ordinal leaves the
    // class name empty.
    if (classOrdinal == 0x80) itemClass = "Button";
    if (classOrdinal == 0x81) itemClass = "Edit";
    if (classOrdinal == 0x82) itemClass = "Static";
    HWND control = NewWindow(dialog, id, itemClass, itemStyle, text, nullptr);
    control->rect = Pixels(ix, iy, iw, ih, dialog->rect);
    // Only controls whose class was registered get a procedure and a WM_CREATE; standard controls
    // are handled by StandardControl.
    auto registered = Classes.find(Lower(itemClass));
    if (registered != Classes.end()) {
      control->proc = registered->second.proc;
      Deliver(control, WM_CREATE, 0, 0);
    }
  }
  return dialog;
}

// Built-in behaviour of the standard controls and of the dialog itself.
LRESULT StandardControl(HWND window, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case EM_LIMITTEXT:
      // A limit of 0 restores the default maximum.
      window->limit = wParam ? (uint32_t)wParam : 0x7FFFFFFE;
      return 0;
    case BM_GETCHECK:
      return window->checked;
    case BM_SETCHECK:
      window->checked = (UINT)wParam;
      return 0;
    case BM_SETSTYLE:
      // Replaces only the low four style bits, which hold the button type.
      window->style = (window->style & ~0xFu) | ((uint32_t)wParam & 0xF);
      return 0;
    case DM_SETDEFID:
      window->defaultId = (int)wParam;
      return 0;
  }
  // Every other message is ignored and returns 0.
  return 0;
}

LRESULT Deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!window) return 0;
  // A window with a dialog procedure gets the built-in handling only for messages that procedure
  // returns 0 for. The caller then sees that 0, not the built-in result, so BM_GETCHECK sent to a
  // dialog returns 0.
  if (window->dialogProc) {
    INT_PTR handled = window->dialogProc(window, message, wParam, lParam);
    if (!handled) StandardControl(window, message, wParam, lParam);
    return handled;
  }
  if (window->proc) return window->proc(window, message, wParam, lParam);
  return StandardControl(window, message, wParam, lParam);
}

HWND Find(HWND dialog, int id) {
  if (!dialog) return nullptr;
  // Searches only the direct children and returns the first match for the id.
  for (HWND child : dialog->children)
    if (child->id == id) return child;
  return nullptr;
}

// The user's next step in a dialog whose queue is empty.  A dialog shown
// over another one takes the steps scripted for such dialogs.
bool RunScriptStep(HWND dialog) {
  // Any dialog with an owner counts as nested.
  std::deque<HostAction> &script = dialog->parent ? NestedScript : Script;
  if (script.empty()) return false;
  HostAction a = script.front();
  script.pop_front();
  // Each step is consumed even when its control is missing, and then it does nothing.
  HWND control = Find(dialog, a.id);
  switch (a.kind) {
    case HostAction::TYPE:
      // Typed text replaces the old text and is cut to the control's limit.
      if (control) control->text = a.text.substr(0, control->limit);
      break;
    case HostAction::CHECK:
      if (control) control->checked = a.state;
      break;
    case HostAction::CLICK:
      // A click reaches only a button the user can see and press.
      if (control && control->visible && control->enabled)
        Plat.PostMessage(dialog, WM_COMMAND, (WPARAM)a.id, (LPARAM)control);
      break;
    case HostAction::WAIT:
      // Moves the clock and posts due ticks, which the loop dispatches before the next step.
      HostAdvanceClock(a.state);
      break;
    case HostAction::CALL:
      if (a.call) a.call(dialog);
      break;
  }
  return true;
}

}  // namespace

// ---- The table's entries ----

int HostMessageBox(HWND owner, const char *text, const char *caption, UINT style) {
  // The echoed kind line carries the style in hexadecimal.
  if (BoxEcho) {
    char kind[32];
    snprintf(kind, sizeof kind, "BOX %x", style);
    Echo(BoxEcho, kind, std::string(caption ? caption : "") + " | " + (text ? text : ""));
  }
  int chosen = BoxShown ? BoxShown(text ? text : "") : 0;
  // A hook answer counts only if the box has that button; otherwise the default button is used. A
  // scripted answer then overrides either of them, and an invalid scripted answer is still used up
  // but ignored.
  int answer = chosen && HasButton(style, chosen) ? chosen : DefaultButton(style);
  if (!Answers.empty()) {
    int scripted = Answers.front();
    Answers.pop_front();
    if (HasButton(style, scripted)) answer = scripted;
  }
  Boxes.push_back(HostBox{style, caption ? caption : "", text ? text : "", answer});
  // While the box is up, its own loop goes on dispatching the thread's
  // messages to the other windows: timer ticks among them.
  if (owner) {
    HostWindow box{};
    OpenBox = &box;
    Clock += BoxDelay;
    PostDueTimers();
    std::deque<MSG> pending;
    pending.swap(Queue);
    // Only timer ticks are delivered; every other message goes back on the queue for the caller's
    // own loop.
    for (const MSG &msg : pending) {
      if (msg.message == WM_TIMER) Deliver(msg.hwnd, msg.message, msg.wParam, msg.lParam);
      else Queue.push_back(msg);
    }
    OpenBox = nullptr;
  }
  return answer;
}

bool HostPeekMessage(MSG *msg) {
  // Each poll moves the clock by the configured step, so a polling loop in the program sees time
  // pass and timers come due.
  Clock += ClockStepPerPoll;
  PostDueTimers();
  if (Queue.empty()) return false;
  *msg = Queue.front();
  Queue.pop_front();
  return true;
}

// Does nothing; no keyboard translation is modelled.
void HostTranslateMessage(const MSG *) {}

void HostDispatchMessage(const MSG *msg) { Deliver(msg->hwnd, msg->message, msg->wParam, msg->lParam); }

HWND HostGetParent(HWND window) { return window ? window->parent : nullptr; }

// Only the wait cursor is told apart; every other request gets the arrow token.
HCURSOR HostLoadCursor(int which) { return Cursors[which == CURSOR_WAIT ? 1 : 0]; }

void HostSetCursor(HCURSOR cursor) { Cursor = cursor; }

HWND HostGetDlgItem(HWND dialog, int id) { return Find(dialog, id); }

void HostSetWindowText(HWND window, const char *text);

void HostSetDlgItemText(HWND dialog, int id, const char *text) {
  HWND item = Find(dialog, id);
  if (item) HostSetWindowText(item, text);
}

LRESULT HostSendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return Deliver(window, message, wParam, lParam);
}

void HostInvalidateRect(HWND window, bool) {
  if (window) window->invalid = true;
}

void HostUpdateWindow(HWND window) {
  if (!window) return;
  // Children are painted before their parent, depth first.
  for (HWND child : window->children) HostUpdateWindow(child);
  // Only windows with a procedure are sent WM_PAINT; the flag is cleared either way.
  if (window->invalid && window->proc) {
    window->invalid = false;
    Deliver(window, WM_PAINT, 0, 0);
  }
  window->invalid = false;
}

HINSTANCE HostInstance() { return (HINSTANCE)1; }

INT_PTR HostRunDialog(HINSTANCE, const void *dialogTemplate, HWND owner, DLGPROC proc,
                      LPARAM param) {
  HWND dialog = BuildDialog((const uint8_t *)dialogTemplate, owner);
  dialog->dialogProc = proc;
  // DS_SETFONT dialogs get WM_SETFONT before WM_INITDIALOG.
  if (dialog->style & 0x40) Deliver(dialog, WM_SETFONT, 0, 0);
  HWND focusBefore = Focus;
  // TRUE from WM_INITDIALOG: the focus goes to the first tab stop.
  if (Deliver(dialog, WM_INITDIALOG, 0, param)) {
    for (HWND child : dialog->children)
      if ((child->style & 0x00010000u) && child->visible && child->enabled) {  // WS_TABSTOP
        Focus = child;
        break;
      }
  }
  bool closing = false;
  // Each pass does the first thing that applies: post due timers, dispatch one queued message, run
  // one script step, jump the clock to the earliest timer, or close the dialog. Once IDCANCEL has
  // been posted, timer jumps stop. If the dialog is still open at the next idle pass, the loop
  // gives up, and the result becomes -1.
  while (!dialog->ended) {
    PostDueTimers();
    if (!Queue.empty()) {
      MSG msg = Queue.front();
      Queue.pop_front();
      Deliver(msg.hwnd, msg.message, msg.wParam, msg.lParam);
      continue;
    }
    if (RunScriptStep(dialog)) continue;
    if (!Timers.empty() && !closing) {
      // Nothing else to do: the clock runs on to the next tick.
      uint64_t next = Timers[0].due;
      for (const Timer &t : Timers) next = t.due < next ? t.due : next;
      // The clock never moves backwards; the next pass posts the tick that has just come due.
      if (next > Clock) Clock = next;
      continue;
    }
    if (closing || !CloseWhenDone) break;
    closing = true;
    Plat.PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
  }
  INT_PTR result = dialog->ended ? dialog->result : -1;
  // The dialog's own timers are removed here; timers on its controls are removed when the controls
  // are destroyed.
  Timers.erase(std::remove_if(Timers.begin(), Timers.end(),
                              [&](const Timer &t) { return t.window == dialog; }),
               Timers.end());
  HostDestroyWindow(dialog);
  Focus = focusBefore;
  return result;
}

void HostEndDialog(HWND dialog, INT_PTR result) {
  if (!dialog) return;
  dialog->ended = true;
  dialog->result = result;
}

void HostPostMessageEntry(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  HostPostMessage(window, message, wParam, lParam);
}

void HostSetWindowText(HWND window, const char *text) {
  if (!window) return;
  window->text = text ? text : "";
  if (window->dialogProc) Echo(TextEcho, "TITLE", window->text);
  else if (window->id == 109 && !window->text.empty()) Echo(TextEcho, "STATUS", window->text);
}

uint32_t HostGetDlgItemText(HWND dialog, int id, char *buffer, uint32_t size) {
  HWND item = Find(dialog, id);
  if (!item || size == 0) return 0;
  uint32_t n = (uint32_t)item->text.size();
  // Reserves one byte for the terminator: text "hello" with size 4 copies "hel" and returns 3.
  if (n > size - 1) n = size - 1;
  memcpy(buffer, item->text.data(), n);
  buffer[n] = 0;
  return n;
}

UINT HostIsDlgButtonChecked(HWND dialog, int id) {
  HWND item = Find(dialog, id);
  return item ? item->checked : 0;
}

void HostCheckDlgButton(HWND dialog, int id, UINT state) {
  HWND item = Find(dialog, id);
  if (item) item->checked = state;
}

void HostEnableWindow(HWND window, bool enable) {
  if (window) window->enabled = enable;
}

void HostShowWindow(HWND window, int command) {
  if (window) window->visible = command != SW_HIDE;
}

void HostDestroyWindowEntry(HWND window) { HostDestroyWindow(window); }

UINT_PTR HostSetTimer(HWND window, UINT_PTR id, UINT milliseconds) {
  for (Timer &t : Timers)
    if (t.window == window && t.id == id) {
      t.period = milliseconds;
      // Setting an existing timer again restarts it from the current clock with the new period.
      t.due = Clock + milliseconds;
      return id;
    }
  // Returns the caller's id unchanged; timers are keyed by window and id together.
  Timers.push_back(Timer{window, id, milliseconds, Clock + milliseconds});
  return id;
}

void HostKillTimer(HWND window, UINT_PTR id) {
  // Removes only the first match; SetTimer keeps each window and id pair unique.
  for (size_t i = 0; i < Timers.size(); i++)
    if (Timers[i].window == window && Timers[i].id == id) {
      Timers.erase(Timers.begin() + (long)i);
      return;
    }
}

void HostGetWindowRect(HWND window, RECT *rect) {
  *rect = window ? window->rect : RECT{0, 0, 0, 0};
}

// Returns 1024 for the screen width and 768 for every other metric.
int HostGetSystemMetrics(int which) { return which == SM_CXSCREEN ? 1024 : 768; }

void HostMoveWindow(HWND window, int x, int y) {
  if (!window) return;
  // The window keeps its size; only its position changes.
  long w = window->rect.right - window->rect.left, h = window->rect.bottom - window->rect.top;
  long dx = x - window->rect.left, dy = y - window->rect.top;
  window->rect = RECT{x, y, x + w, y + h};
  // Only direct children are shifted; deeper descendants keep their old rects.
  for (HWND child : window->children) {
    child->rect.left += dx;
    child->rect.right += dx;
    child->rect.top += dy;
    child->rect.bottom += dy;
  }
}

void HostSetForegroundWindow(HWND) {}
void HostSetActiveWindow(HWND) {}
HWND HostGetLastActivePopup(HWND window) { return OpenBox ? OpenBox : window; }

bool HostRegisterClass(const char *name, WNDPROC proc, HINSTANCE, UINT, int extraBytes) {
  std::string key = Lower(name);
  // A second registration of a name, in any letter case, fails and leaves the first class in
  // place.
  if (Classes.count(key)) return false;
  Classes[key] = WindowClass{proc, extraBytes};
  return true;
}

WORD HostGetWindowWord(HWND window, int offset) {
  // Out-of-range offsets read 0, and an odd offset shares the word of the even offset below it.
  if (!window || offset < 0 || offset > 14) return 0;
  return window->words[offset / 2];
}

void HostSetWindowWord(HWND window, int offset, WORD value) {
  if (window && offset >= 0 && offset <= 14) window->words[offset / 2] = value;
}

LRESULT HostDefWindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

HDC HostBeginPaint(HWND window, PAINTSTRUCT *paint) {
  // Each DC starts with no font, text colour 0, background 0xFFFFFF and alignment 0. It is freed
  // by HostEndPaint, so every BeginPaint needs a matching EndPaint.
  HDC dc = new HostDc{window, nullptr, 0, 0xFFFFFF, 0};
  paint->hdc = dc;
  paint->fErase = FALSE;
  Plat.GetClientRect(window, &paint->rcPaint);
  return dc;
}

void HostEndPaint(HWND, const PAINTSTRUCT *paint) { delete paint->hdc; }

void HostGetClientRect(HWND window, RECT *rect) {
  if (!window) {
    *rect = RECT{0, 0, 0, 0};
    return;
  }
  *rect = RECT{0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top};
}

int HostDisplayPixelsPerInchY() { return 96; }

HGDIOBJ HostSelectObject(HDC dc, HGDIOBJ object) {
  HGDIOBJ previous = dc->font;
  dc->font = object;
  return previous;
}

COLORREF HostGetSysColor(int index) {
  return index == COLOR_HIGHLIGHT ? 0x800000 : index == COLOR_HIGHLIGHTTEXT ? 0xFFFFFF : 0;
}

void HostSetTextColor(HDC dc, COLORREF color) { dc->text = color; }
void HostSetBkColor(HDC dc, COLORREF color) { dc->background = color; }
void HostSetTextAlign(HDC dc, UINT align) { dc->align = align; }

// Every character is 6 pixels wide and 8 high.
bool HostGetTextExtent(HDC, const char *, int length, SIZE *size) {
  // For example, a length of 2 measures 12 by 8; the text itself is not read.
  size->cx = 6 * length;
  size->cy = 8;
  return true;
}

void HostExtTextOut(HDC dc, int x, int y, UINT options, const RECT *rect, const char *text,
                    int length) {
  HostPaint p;
  p.window = dc->window;
  p.x = x;
  p.y = y;
  p.options = options;
  // A null rect is recorded as all zeros.
  p.rect = rect ? *rect : RECT{0, 0, 0, 0};
  p.text.assign(text, (size_t)length);
  // Colours, alignment and font are copied as the DC holds them at the moment of the call.
  p.textColor = dc->text;
  p.backColor = dc->background;
  p.align = dc->align;
  p.font = dc->font;
  Painted.push_back(p);
}

// ---- Controls ----

void HostQueueAnswer(int answer) { Answers.push_back(answer); }

// Resets the scripted user, the queue, timers and paint records. The clock, registered classes and
// echo streams are kept.
void HostClearUser() {
  Answers.clear();
  Boxes.clear();
  Queue.clear();
  Script.clear();
  NestedScript.clear();
  Focus = nullptr;
  Timers.clear();
  Painted.clear();
  Cursor = nullptr;
  CloseWhenDone = true;
  ClockStepPerPoll = 0;
  BoxDelay = 0;
  BoxShown = nullptr;
}

const std::vector<HostBox> &HostBoxes() { return Boxes; }
void HostSetBoxEcho(FILE *stream) { BoxEcho = stream; }
void HostSetBoxHook(int (*hook)(const char *text)) { BoxShown = hook; }
void HostSetTextEcho(FILE *stream) { TextEcho = stream; }
HCURSOR HostCurrentCursor() { return Cursor; }

HWND HostCreateWindow(HWND parent, int id, HostWindowProc proc) {
  return NewWindow(parent, id, "", 0x10000000u, "", proc);
}

void HostDestroyWindow(HWND window) {
  if (!window) return;
  // Each child is detached before the recursive call, so its own destruction does not search this
  // window's list again.
  while (!window->children.empty()) {
    HWND child = window->children.back();
    child->parent = nullptr;
    window->children.pop_back();
    HostDestroyWindow(child);
  }
  if (window->parent) {
    std::vector<HWND> &siblings = window->parent->children;
    for (size_t i = 0; i < siblings.size(); i++)
      if (siblings[i] == window) siblings.erase(siblings.begin() + (long)i);
  }
  // Walks backwards, so erasing a timer does not skip the next one.
  for (size_t i = Timers.size(); i-- > 0;)
    if (Timers[i].window == window) Timers.erase(Timers.begin() + (long)i);
  delete window;
}

void HostPostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG msg{};
  msg.hwnd = window;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  Queue.push_back(msg);
}

size_t HostQueuedMessages() { return Queue.size(); }

void HostScript(const HostAction &action) { Script.push_back(action); }
void HostScriptNested(const HostAction &action) { NestedScript.push_back(action); }
HWND HostFocus() { return Focus; }
void HostCloseWhenDone(bool close) { CloseWhenDone = close; }
// Ticks are only posted to the queue here; a dialog loop or a poller delivers them later.
void HostAdvanceClock(uint32_t milliseconds) {
  Clock += milliseconds;
  PostDueTimers();
}
void HostSetClockStepPerPoll(uint32_t milliseconds) { ClockStepPerPoll = milliseconds; }
void HostSetBoxDelay(uint32_t milliseconds) { BoxDelay = milliseconds; }
const std::vector<HostPaint> &HostPainted() { return Painted; }
void HostClearPainted() { Painted.clear(); }

bool HostWindowVisible(HWND window) { return window && window->visible; }
bool HostWindowEnabled(HWND window) { return window && window->enabled; }
std::string HostWindowText(HWND window) { return window ? window->text : std::string(); }
uint32_t HostWindowStyle(HWND window) { return window ? window->style : 0; }
RECT HostWindowRect(HWND window) { return window ? window->rect : RECT{0, 0, 0, 0}; }
int HostDialogDefaultId(HWND dialog) { return dialog ? dialog->defaultId : 0; }
uint32_t HostEditLimit(HWND window) { return window ? window->limit : 0; }
size_t HostTimerCount() { return Timers.size(); }
