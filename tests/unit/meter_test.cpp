// The Meter: its geometry, its messages, and what one paint draws, recorded
// by putting small fakes into the platform table in place of the window and
// painting operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/walker.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "tests/unit/support.h"
#include "ui/meter.h"
#include "ui/status.h"

namespace {

// Fake handles are never dereferenced, only compared, so any distinct values serve; the fakes use
// them to check that each call gets the Meter's own window or paint context.
HWND const kMeter = (HWND)(uintptr_t)0x4D30;
HDC const kDc = (HDC)(uintptr_t)0xD0C;
HFONT const kMeterFont = (HFONT)(uintptr_t)0xF047;
HGDIOBJ const kDialogFont = (HGDIOBJ)(uintptr_t)0xF0D1;
HINSTANCE const kInstance = (HINSTANCE)(uintptr_t)0x1A57;
// Two distinct colours returned by FakeGetSysColor for the highlight and highlight-text indexes,
// so a test can tell when the filled and unfilled parts swap them.
const COLORREF kHighlight = 0x00800000;
const COLORREF kHighlightText = 0x00FFFFEE;
// Returned only by FakeDefWindowProc, so a result equal to this shows that the Meter passed the
// message to the default procedure.
const LRESULT kDefault = 0x5151;

// One ExtTextOut call, together with the paint context's text colour, background, alignment and
// selected object as they stood at that moment.
struct Drawn {
  int x, y;
  UINT options;
  RECT rect;
  std::string text;
  COLORREF textColor, backColor;
  UINT align;
  HGDIOBJ font;
};

// Everything the fakes see and answer.
struct FakeWindow {
  // words[0] is the word at offset 0 (the range) and words[1] the word at offset 2 (the position),
  // as the set and create tests show.
  WORD words[2];
  RECT client;
  int dpi;
  // fontFails makes FakeCreateFont return null, extentFails makes FakeGetTextExtent fail, and
  // charHeight is the height that measuring reports.
  bool fontFails;
  bool extentFails;
  long charHeight;
  // The paint context.
  HGDIOBJ selected;
  COLORREF textColor, backColor;
  UINT align;
  // What happened, in order.
  std::vector<std::string> events;
  // Every draw, deleted font, font description and face name, in call order.
  std::vector<Drawn> drawn;
  std::vector<HFONT> deleted;
  std::vector<FontDescription> fonts;
  std::vector<std::string> faces;
  // The arguments of the last RegisterClass call.
  struct Registered {
    std::string name;
    WNDPROC proc;
    HINSTANCE instance;
    UINT style;
    int extraBytes;
  } registered;
};
// A single global, because the fakes are plain function pointers with no context to carry; SetUp
// replaces it with a fresh one before each test.
FakeWindow W;

// Formats an event as "what a b", so Event("word", 2, 50) gives "word 2 50" and whole event lists
// compare as strings.
std::string Event(const char *what, long a, long b) {
  return std::string(what) + " " + std::to_string(a) + " " + std::to_string(b);
}

WORD FakeGetWindowWord(HWND window, int offset) {
  EXPECT_EQ(window, kMeter);
  EXPECT_TRUE(offset == 0 || offset == 2) << offset;
  // (offset / 2) & 1 maps offset 0 to words[0] and offset 2 to words[1].
  return W.words[(offset / 2) & 1];
}
void FakeSetWindowWord(HWND window, int offset, WORD value) {
  EXPECT_EQ(window, kMeter);
  EXPECT_TRUE(offset == 0 || offset == 2) << offset;
  W.words[(offset / 2) & 1] = value;
  // Only writes are logged, so a test can show that reading a word leaves the event list empty.
  W.events.push_back(Event("word", offset, value));
}
void FakeInvalidateRect(HWND window, bool erase) {
  EXPECT_EQ(window, kMeter);
  W.events.push_back(Event("invalidate", erase, 0));
}
void FakeUpdateWindow(HWND window) {
  EXPECT_EQ(window, kMeter);
  W.events.push_back("update");
}
// Logs the message and then calls MeterWndProc directly, so messages the Meter sends to itself run
// at once and their events nest inside the sender's events.
LRESULT FakeSendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  W.events.push_back(Event("send", (long)message, (long)wParam));
  return MeterWndProc(window, message, wParam, lParam);
}
LRESULT FakeDefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  EXPECT_EQ(window, kMeter);
  // wParam and lParam are summed into one logged number: WM_LBUTTONDOWN with 3 and 4 logs 7.
  W.events.push_back(Event("default", (long)message, (long)(wParam + (WPARAM)lParam)));
  return kDefault;
}
bool FakeRegisterClass(const char *name, WNDPROC proc, HINSTANCE instance, UINT style,
                       int extraBytes) {
  W.registered = {name, proc, instance, style, extraBytes};
  return true;
}

// Fills in hdc so that FakeEndPaint can check that the same paint structure comes back.
HDC FakeBeginPaint(HWND window, PAINTSTRUCT *paint) {
  EXPECT_EQ(window, kMeter);
  paint->hdc = kDc;
  W.events.push_back("begin");
  return kDc;
}
void FakeEndPaint(HWND window, const PAINTSTRUCT *paint) {
  EXPECT_EQ(window, kMeter);
  EXPECT_EQ(paint->hdc, kDc);
  W.events.push_back("end");
}
void FakeGetClientRect(HWND window, RECT *rect) {
  EXPECT_EQ(window, kMeter);
  *rect = W.client;
}
int FakeDpi() { return W.dpi; }
HFONT FakeCreateFont(const FontDescription *font) {
  W.fonts.push_back(*font);
  // The face is copied into a string at call time; a null face is recorded as empty.
  W.faces.push_back(font->face ? font->face : "");
  W.events.push_back("create font");
  return W.fontFails ? nullptr : kMeterFont;
}
void FakeDeleteFont(HFONT font) {
  W.deleted.push_back(font);
  W.events.push_back("delete font");
}
// Returns the object that was selected before, as GDI selection does, so a test can check through
// W.selected that the original font was put back.
HGDIOBJ FakeSelectObject(HDC dc, HGDIOBJ object) {
  EXPECT_EQ(dc, kDc);
  HGDIOBJ previous = W.selected;
  W.selected = object;
  return previous;
}
COLORREF FakeGetSysColor(int index) {
  // Any other colour index answers 0.
  return index == COLOR_HIGHLIGHT ? kHighlight : index == COLOR_HIGHLIGHTTEXT ? kHighlightText : 0;
}
void FakeSetTextColor(HDC dc, COLORREF color) {
  EXPECT_EQ(dc, kDc);
  W.textColor = color;
}
void FakeSetBkColor(HDC dc, COLORREF color) {
  EXPECT_EQ(dc, kDc);
  W.backColor = color;
}
void FakeSetTextAlign(HDC dc, UINT align) {
  EXPECT_EQ(dc, kDc);
  W.align = align;
}
// The Meter is expected to measure only "X"; width is fixed at 7 and height is W.charHeight, so
// charHeight alone drives the text's vertical position.
bool FakeGetTextExtent(HDC dc, const char *text, int length, SIZE *size) {
  EXPECT_EQ(dc, kDc);
  EXPECT_EQ(std::string(text, (size_t)length), "X");
  if (W.extentFails) return false;
  size->cx = 7;
  size->cy = W.charHeight;
  return true;
}
void FakeExtTextOut(HDC dc, int x, int y, UINT options, const RECT *rect, const char *text,
                    int length) {
  EXPECT_EQ(dc, kDc);
  Drawn d;
  d.x = x;
  d.y = y;
  d.options = options;
  // A missing rectangle is recorded as all -1, so it cannot match any expected clip rectangle.
  d.rect = rect ? *rect : RECT{-1, -1, -1, -1};
  d.text.assign(text, (size_t)length);
  d.textColor = W.textColor;
  d.backColor = W.backColor;
  d.align = W.align;
  d.font = W.selected;
  W.drawn.push_back(d);
}

class MeterTest : public ::testing::Test {
 protected:
  // Defaults for every test: range 100, position 50, a 200 by 14 client area, 96 dpi and 8-pixel
  // text; the path mixes both separator kinds, and the drawn text "Unzipping readme.txt" shows
  // that only the part after the last one is used.
  void SetUp() override {
    LoadTexts();
    TextCopy(EntryDisplayPath, sizeof EntryDisplayPath, "docs\\guide/readme.txt");
    // The real table is saved before any entry is replaced, and TearDown puts it back.
    saved = Plat;
    W = FakeWindow();
    W.words[0] = 100;
    W.words[1] = 50;
    W.client = RECT{0, 0, 200, 14};
    W.dpi = 96;
    W.charHeight = 8;
    W.selected = kDialogFont;
    Plat.GetWindowWord = FakeGetWindowWord;
    Plat.SetWindowWord = FakeSetWindowWord;
    Plat.InvalidateRect = FakeInvalidateRect;
    Plat.UpdateWindow = FakeUpdateWindow;
    Plat.SendMessage = FakeSendMessage;
    Plat.DefWindowProc = FakeDefWindowProc;
    Plat.RegisterClass = FakeRegisterClass;
    Plat.BeginPaint = FakeBeginPaint;
    Plat.EndPaint = FakeEndPaint;
    Plat.GetClientRect = FakeGetClientRect;
    Plat.DisplayPixelsPerInchY = FakeDpi;
    Plat.CreateFont = FakeCreateFont;
    Plat.DeleteFont = FakeDeleteFont;
    Plat.SelectObject = FakeSelectObject;
    Plat.GetSysColor = FakeGetSysColor;
    Plat.SetTextColor = FakeSetTextColor;
    Plat.SetBkColor = FakeSetBkColor;
    Plat.SetTextAlign = FakeSetTextAlign;
    Plat.GetTextExtent = FakeGetTextExtent;
    Plat.ExtTextOut = FakeExtTextOut;
  }
  void TearDown() override {
    Plat = saved;
    // The display path is cleared so a later test does not inherit the name.
    EntryDisplayPath[0] = 0;
  }
  // Calls MeterWndProc directly rather than through Plat.SendMessage, so the test's own messages
  // log no "send" event.
  LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return MeterWndProc(kMeter, message, wParam, lParam);
  }
  PlatformTable saved;
};

// Top is always expected to be 0: every drawing is clipped from the top of the client area.
void ExpectRect(const RECT &r, long left, long right, long bottom) {
  EXPECT_EQ(r.left, left);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, right);
  EXPECT_EQ(r.bottom, bottom);
}

// The filled width is floor(width * position / range) and is not clamped: 199 * 1 / 3 = 66.3 gives
// 66, 212 * 4464 / 65535 = 14.4 gives 14, and a position of 150 over a range of 100 gives 300. A
// range of 0 gives 0.
TEST(MeterGeometry, FilledWidthTextTopAndCentre) {
  struct Filled {
    int32_t width;
    uint16_t position, range;
    int32_t filled;
  } filled[] = {
      {200, 50, 100, 100},      // half
      {200, 100, 100, 200},     // full
      {200, 150, 100, 300},     // above the range: past the right edge
      {200, 70, 0, 0},          // no range: nothing, whatever the position
      {200, 0, 0, 0},
      {201, 50, 100, 100},      // truncated
      {199, 1, 3, 66},
      {212, 4464, 65535, 14},   // a position stored from 70000
      {218, 65535, 65535, 218},
  };
  for (const Filled &f : filled)
    EXPECT_EQ(MeterFilledWidth(f.width, f.position, f.range), f.filled)
        << f.width << " x " << f.position << " / " << f.range;

  // The text top is floor((height - charHeight) / 4), which is rounded toward minus infinity: 0
  // and 13 give -13 / 4 = -3.25, so -4.
  struct Top {
    int32_t height, charHeight, top;
  } tops[] = {
      {14, 8, 1},   // 6 / 4 rounded down
      {16, 8, 2},
      {8, 8, 0},
      {8, 14, -2},  // -6 / 4 is -1.5: down to -2, not toward zero
      {10, 11, -1}, // -0.25 down to -1
      {8, 16, -2},  // exact
      {0, 13, -4},
  };
  for (const Top &t : tops)
    EXPECT_EQ(MeterTextTop(t.height, t.charHeight), t.top) << t.height << ", " << t.charHeight;

  // The centre is width / 2 truncated, so 201 gives 100 and 1 gives 0.
  struct Centre {
    int32_t width, x;
  } centres[] = {{200, 100}, {201, 100}, {1, 0}, {0, 0}};
  for (const Centre &c : centres) EXPECT_EQ(MeterTextCentre(c.width), c.x) << c.width;
}

// The height is the negative of 6 * dpi / 72, truncated: 100 dpi gives 600 / 72 = 8.3, so -8; 11
// dpi gives 0.9, so 0.
TEST(MeterGeometry, FontIsSixPointsAtTheDisplaysResolution) {
  struct Row {
    int dpi, height;
  } rows[] = {{96, -8}, {120, -10}, {72, -6}, {100, -8}, {144, -12}, {11, 0}};
  for (const Row &r : rows) EXPECT_EQ(MeterFontHeight(r.dpi), r.height) << r.dpi;
}

TEST_F(MeterTest, RegistersItsClass) {
  RegisterMeterClass(kInstance);
  EXPECT_EQ(W.registered.name, "Meter");
  EXPECT_EQ(W.registered.proc, (WNDPROC)MeterWndProc);
  EXPECT_EQ(W.registered.instance, kInstance);
  // The class redraws on both horizontal and vertical resizes, and its four extra bytes hold the
  // two words.
  EXPECT_EQ(W.registered.style, (UINT)(CS_HREDRAW | CS_VREDRAW));
  EXPECT_EQ(W.registered.extraBytes, 4);
}

// Each set keeps the low 16 bits in its own word, leaves the other alone, and
// repaints at once: store, invalidate without erasing, update.
TEST_F(MeterTest, SetMessagesStoreLowWordAndRepaintAtOnce) {
  // The stored value is the low 16 bits of wParam: 70000 - 65536 = 4464, 0x12345 keeps 0x2345, and
  // 65536 keeps 0.
  struct Row {
    UINT set, get;
    WPARAM value;
    WORD stored;
    int offset;
  } rows[] = {
      {MTR_SETPOS, MTR_GETPOS, 70000, 4464, 2},
      {MTR_SETPOS, MTR_GETPOS, 65535, 65535, 2},
      {MTR_SETPOS, MTR_GETPOS, 0, 0, 2},
      {MTR_SETRANGE, MTR_GETRANGE, 100, 100, 0},
      {MTR_SETRANGE, MTR_GETRANGE, 0x12345, 0x2345, 0},
      {MTR_SETRANGE, MTR_GETRANGE, 65536, 0, 0},
  };
  for (const Row &r : rows) {
    // Both words get distinct patterns first, so a write to the wrong word or a spill into the
    // other one shows.
    W.words[0] = 0xAAAA;
    W.words[1] = 0x5555;
    W.events.clear();
    // lParam 77 is passed to show that the set messages ignore it.
    EXPECT_EQ(Send(r.set, r.value, 77), 0);
    EXPECT_EQ(Send(r.get, 0, 0), (LRESULT)r.stored) << r.value;
    // The word that was not set must still hold its seeded pattern.
    EXPECT_EQ(W.words[r.offset == 0 ? 1 : 0], r.offset == 0 ? 0x5555 : 0xAAAA);
    std::vector<std::string> expected = {Event("word", r.offset, r.stored),
                                         Event("invalidate", false, 0), "update"};
    EXPECT_EQ(W.events, expected) << r.value;
  }
}

// A refresh may be left out only when it would draw exactly what the Meter
// shows: known after the paint that a set message asked for, forgotten by
// anything that may have changed a pixel since.
TEST_F(MeterTest, ShowsOnlyWhatItsLastAskedPaintDrew) {
  enum Step { SET_POS_40, SET_RANGE_100, PAINT, RENAME };
  struct Row {
    const char *what;
    std::vector<Step> steps;
    WORD asked;
    bool shows;
  } rows[] = {
      {"the position just painted", {SET_POS_40, PAINT}, 40, true},
      {"another position", {SET_POS_40, PAINT}, 41, false},
      {"set but not yet painted", {SET_POS_40, PAINT, SET_POS_40}, 40, false},
      {"the range set since", {SET_POS_40, PAINT, SET_RANGE_100}, 40, false},
      {"another entry's name since", {SET_POS_40, PAINT, RENAME}, 40, false},
      {"a paint nobody asked for since", {SET_POS_40, PAINT, PAINT}, 40, false},
      {"asked again and painted", {SET_POS_40, PAINT, PAINT, SET_POS_40, PAINT}, 40, true},
  };
  for (const Row &row : rows) {
    // Only the name is put back for each row; the Meter's own paint record carries over, and every
    // row starts with a set and a paint that renew it.
    TextCopy(EntryDisplayPath, sizeof EntryDisplayPath, "docs\\guide/readme.txt");
    for (Step step : row.steps) {
      if (step == SET_POS_40) Send(MTR_SETPOS, 40);
      if (step == SET_RANGE_100) Send(MTR_SETRANGE, 100);
      if (step == PAINT) Send(WM_PAINT);
      if (step == RENAME) TextCopy(EntryDisplayPath, sizeof EntryDisplayPath, "docs\\readme.md");
    }
    // Per the rows, MeterShows is true only when asked matches the value of the last set message,
    // that set was followed by its paint, and neither the range, the name nor an unasked paint has
    // come since.
    EXPECT_EQ(MeterShows(kMeter, row.asked), row.shows) << row.what;
  }
}

TEST_F(MeterTest, GetMessagesChangeNothing) {
  // The largest stored values, with wParam and lParam of 9, show that the get messages return the
  // word unchanged whatever arguments they are given.
  W.words[0] = 65535;
  W.words[1] = 4464;
  EXPECT_EQ(Send(MTR_GETRANGE, 9, 9), 65535);
  EXPECT_EQ(Send(MTR_GETPOS, 9, 9), 4464);
  EXPECT_TRUE(W.events.empty());
}

// WM_CREATE goes through Plat.SendMessage for the range and then the position, so each set shows
// its own store, invalidate and update in that order.
TEST_F(MeterTest, CreateSetsRangeThenPosition) {
  W.words[0] = W.words[1] = 0;
  EXPECT_EQ(Send(WM_CREATE), 0);
  EXPECT_EQ(W.words[0], 100);
  EXPECT_EQ(W.words[1], 50);
  std::vector<std::string> expected = {
      Event("send", MTR_SETRANGE, 100), Event("word", 0, 100), Event("invalidate", false, 0),
      "update",
      Event("send", MTR_SETPOS, 50),    Event("word", 2, 50),  Event("invalidate", false, 0),
      "update"};
  EXPECT_EQ(W.events, expected);
}

TEST_F(MeterTest, IsStaticToTheDialogAndLeavesTheRestToTheDefault) {
  // WM_GETDLGCODE is answered by the Meter itself and never reaches the default procedure.
  EXPECT_EQ(Send(WM_GETDLGCODE), (LRESULT)DLGC_STATIC);
  EXPECT_TRUE(W.events.empty());
  EXPECT_EQ(Send(WM_LBUTTONDOWN, 3, 4), kDefault);
  EXPECT_EQ(Send(WM_USER + 4, 1, 2), kDefault);  // past the Meter's own messages
  std::vector<std::string> expected = {Event("default", WM_LBUTTONDOWN, 7),
                                       Event("default", WM_USER + 4, 3)};
  EXPECT_EQ(W.events, expected);
}

// One paint per row.  Every drawing is the whole text, centred at W/2 and
// clipped to its own rectangle; the filled part is highlight-text on
// highlight, the rest the other way round.
TEST_F(MeterTest, PaintDrawsFilledAndUnfilledParts) {
  // Marks rows whose text top cannot be predicted because measuring failed; those rows still check
  // that every drawing shares one y.
  const int kAnyY = -1000;
  struct Part {
    long left, right;
    bool filled;
  };
  struct Row {
    const char *what;
    long width, height;
    WORD range, position;
    long charHeight;
    bool extentFails;
    int x, y;
    std::vector<Part> parts;
  } rows[] = {
      {"half", 200, 14, 100, 50, 8, false, 100, 1, {{0, 100, true}, {100, 200, false}}},
      {"full", 200, 14, 100, 100, 8, false, 100, 1, {{0, 200, true}}},
      {"above the range", 200, 14, 100, 150, 8, false, 100, 1, {{0, 300, true}}},
      {"no range", 200, 14, 0, 70, 8, false, 100, 1, {{0, 0, true}, {0, 200, false}}},
      {"empty", 200, 14, 100, 0, 8, false, 100, 1, {{0, 0, true}, {0, 200, false}}},
      {"odd width", 201, 14, 100, 50, 8, false, 100, 1, {{0, 100, true}, {100, 201, false}}},
      {"text taller than the bar", 200, 8, 100, 25, 14, false, 100, -2,
       {{0, 50, true}, {50, 200, false}}},
      {"stored from 70000", 212, 12, 65535, 4464, 8, false, 106, 1,
       {{0, 14, true}, {14, 212, false}}},
      {"text not measured", 200, 14, 100, 50, 8, true, 100, kAnyY, {{100, 200, false}}},
  };
  // Per the rows, the filled part is drawn even when it is empty, as with no range or position 0,
  // and the unfilled part only when the filled width is below the client width; when measuring
  // fails, only the unfilled part is drawn.
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    W.client = RECT{0, 0, r.width, r.height};
    W.words[0] = r.range;
    W.words[1] = r.position;
    W.charHeight = r.charHeight;
    W.extentFails = r.extentFails;
    W.drawn.clear();
    EXPECT_EQ(Send(WM_PAINT), 0);
    // ASSERT stops the row before indexing past the end of W.drawn when the count differs.
    ASSERT_EQ(W.drawn.size(), r.parts.size());
    for (size_t i = 0; i < r.parts.size(); i++) {
      const Drawn &d = W.drawn[i];
      const Part &p = r.parts[i];
      // Every clip rectangle spans the full client height.
      ExpectRect(d.rect, p.left, p.right, r.height);
      EXPECT_EQ(d.text, "Unzipping readme.txt");
      EXPECT_EQ(d.x, r.x);
      if (r.y != kAnyY) {
        EXPECT_EQ(d.y, r.y);
      }
      // All drawings of one paint share the first drawing's y, so the text lines up across the
      // boundary between the parts.
      EXPECT_EQ(d.y, W.drawn[0].y);
      EXPECT_EQ(d.options, (UINT)(ETO_OPAQUE | ETO_CLIPPED));
      EXPECT_EQ(d.align, (UINT)(TA_CENTER | TA_TOP));
      // The filled part draws highlight-text on highlight, and the unfilled part swaps the two.
      EXPECT_EQ(d.backColor, p.filled ? kHighlight : kHighlightText);
      EXPECT_EQ(d.textColor, p.filled ? kHighlightText : kHighlight);
      EXPECT_EQ(d.font, (HGDIOBJ)kMeterFont);
    }
    // The Meter leaves its words as they were.
    EXPECT_EQ(W.words[0], r.range);
    // Painting must not write either word.
    EXPECT_EQ(W.words[1], r.position);
  }
}

// A new font for every paint, made inside the paint and deleted before it
// ends, with the dialog's font selected back.
TEST_F(MeterTest, PaintMakesAndDeletesItsFontEachTime) {
  // 120 dpi gives a font height of -(6 * 120 / 72) = -10.
  W.dpi = 120;
  for (int paint = 1; paint <= 2; paint++) {
    W.events.clear();
    EXPECT_EQ(Send(WM_PAINT), 0);
    // The font is created after BeginPaint and deleted before EndPaint, on every paint, so no font
    // outlives the paint.
    std::vector<std::string> expected = {"begin", "create font", "delete font", "end"};
    EXPECT_EQ(W.events, expected);
    // The dialog's font is selected again by the time the paint ends.
    EXPECT_EQ(W.selected, kDialogFont);
    ASSERT_EQ(W.deleted.size(), (size_t)paint);
    EXPECT_EQ(W.deleted.back(), kMeterFont);
  }
  ASSERT_EQ(W.fonts.size(), 2u);
  const FontDescription &f = W.fonts[0];
  EXPECT_EQ(W.faces[0], "MS Sans Serif");
  EXPECT_EQ(f.height, -10);
  EXPECT_EQ(f.charSet, 128);
  // OR-ing the fields gives 0 only if every one of them is 0.
  EXPECT_EQ(f.width | f.escapement | f.orientation | f.weight, 0);
  EXPECT_EQ(f.italic | f.underline | f.strikeOut | f.outPrecision | f.clipPrecision | f.quality |
                f.pitchAndFamily,
            0);
}

// With no font created, the text is drawn in the dialog's font and still measured, so y is still
// 1, and nothing is deleted.
TEST_F(MeterTest, PaintWithoutItsFontUsesTheCurrentOneAndDeletesNothing) {
  W.fontFails = true;
  EXPECT_EQ(Send(WM_PAINT), 0);
  ASSERT_EQ(W.drawn.size(), 2u);
  for (const Drawn &d : W.drawn) EXPECT_EQ(d.font, kDialogFont);
  EXPECT_EQ(W.drawn[0].y, 1);
  EXPECT_TRUE(W.deleted.empty());
  EXPECT_EQ(W.selected, kDialogFont);
  EXPECT_EQ(W.events.back(), "end");
}

// The text is built in a buffer that holds the longest name: it reaches the
// drawing whole, and the control clips it.
TEST_F(MeterTest, PaintDrawsTheLongestNameWhole) {
  // The name fills the whole path buffer except its terminator, and the drawn text must carry all
  // of it after the prefix.
  std::string name(sizeof EntryDisplayPath - 1, 'n');
  TextCopy(EntryDisplayPath, sizeof EntryDisplayPath, name.c_str());
  EXPECT_EQ(Send(WM_PAINT), 0);
  ASSERT_EQ(W.drawn.size(), 2u);
  EXPECT_EQ(W.drawn[0].text, "Unzipping " + name);
  EXPECT_EQ(W.drawn[1].text, W.drawn[0].text);
}

// With true, SelectMeterFont creates and selects the Meter's font and returns what was selected
// before; with false, it selects that back, deletes the Meter's font and returns null.
TEST_F(MeterTest, SelectMeterFontRestoresOnlyWhatItSelected) {
  HGDIOBJ previous = SelectMeterFont(kDc, nullptr, true);
  EXPECT_EQ(previous, kDialogFont);
  EXPECT_EQ(W.selected, (HGDIOBJ)kMeterFont);
  EXPECT_EQ(SelectMeterFont(kDc, previous, false), nullptr);
  EXPECT_EQ(W.selected, kDialogFont);
  EXPECT_EQ(W.deleted, std::vector<HFONT>{kMeterFont});

  // Nothing was selected: nothing to put back or delete.
  W.deleted.clear();
  W.fontFails = true;
  // When creating the font fails, nothing is selected and null comes back.
  EXPECT_EQ(SelectMeterFont(kDc, nullptr, true), nullptr);
  // Restoring with a null previous object changes nothing and deletes nothing.
  SelectMeterFont(kDc, nullptr, false);
  EXPECT_EQ(W.selected, kDialogFont);
  EXPECT_TRUE(W.deleted.empty());
}

#ifdef _WIN32
// The real font the Meter asks for is whatever the machine has for
// character set 128.  Under Wine without such a font, another set stands in
// and the Meter's text is painted as boxes; scripts/build installs one that
// also holds the Latin glyphs.
TEST(MeterFont, CoversItsCharacterSetAndTheMeterText) {
  // This test uses real GDI on a memory context, not the fakes.
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  HGDIOBJ previous = SelectMeterFont(dc, nullptr, true);
  ASSERT_NE(previous, nullptr);
  char face[LF_FACESIZE] = "";
  GetTextFaceA(dc, sizeof face, face);
  TEXTMETRICA metrics;
  ASSERT_TRUE(GetTextMetricsA(dc, &metrics));
  EXPECT_EQ(metrics.tmCharSet, 128) << "the font " << face << " stands in for another set";
  const char text[] = "Unzipping 0123456789% abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ.\\_-";
  const int length = (int)sizeof text - 1;
  // The array is sized by sizeof text, which includes the terminator, so it has room for every
  // character measured.
  WORD glyphs[sizeof text];
  // GGI_MARK_NONEXISTING_GLYPHS makes GetGlyphIndicesA report each character the font lacks as
  // 0xFFFF.
  DWORD found = GetGlyphIndicesA(dc, text, length, glyphs, GGI_MARK_NONEXISTING_GLYPHS);
  // The font is put back and the context deleted before any ASSERT, so a failing assertion cannot
  // leave them behind.
  SelectMeterFont(dc, previous, false);
  DeleteDC(dc);
  ASSERT_EQ(found, (DWORD)length);
  std::string missing;
  for (int i = 0; i < length; i++)
    if (glyphs[i] == 0xFFFF) missing += text[i];
  EXPECT_EQ(missing, "") << "missing from the font " << face;
}
#endif

}  // namespace

// The percentage is worked out without a 64-bit division; it must still be
// the exact floor of done * 100 / total over the whole 32-bit range, and wrap
// to 16 bits as the Meter's position word does.
TEST(MeterPercent, ExactFloorOverTheWholeRange) {
  // A total of 0 gives 100, and results wrap rather than clamp: 1000 of 10 gives 10000. Near the
  // boundary, 42949672 * 100 = 4294967200 is below 4294967295 and gives 0, while 42949673 * 100 =
  // 4294967300 is above it and gives 1.
  struct Case {
    uint32_t done, total;
    uint16_t percent;
  } const cases[] = {
      {0, 1, 0},           {1, 3, 33},
      {2, 3, 66},          {50, 100, 50},
      {5, 0, 100},         {0xFFFFFFFEu, 0xFFFFFFFFu, 99},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 100}, {3000000000u, 4000000000u, 75},
      {1000, 10, 10000},   {0xFFFFFFFFu, 1, 65436},  // 429,496,729,500 in 16 bits
      {42949672u, 4294967295u, 0},   {42949673u, 4294967295u, 1},
      {42949673u, 42949673u, 100},
  };
  for (const Case &c : cases)
    EXPECT_EQ(MeterPercent(c.done, c.total), c.percent) << c.done << " of " << c.total;
}
