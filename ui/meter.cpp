#include "ui/meter.h"

#include "common/state.h"
#include "common/paths.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/messages.h"

void FormatUnzippingText(char *buffer, uint32_t size) {
  FormatText(buffer, size, GetMessageText(MSG_UNZIPPING), BaseName(EntryDisplayPath));
}

namespace {

const char kMeterClass[] = "Meter";
const char kMeterFace[] = "MS Sans Serif";
const uint8_t kMeterCharSet = 128;  // SHIFTJIS_CHARSET

// Room for the longest display path and the words around it, so that a
// long name is clipped by the control rather than cut by the buffer.
typedef char MeterText[sizeof EntryDisplayPath + 40];

// What the Meter shows, known only after a paint of the whole control that a
// set message asked for; any other paint may have drawn part of it, so it
// forgets.
bool ShownKnown;
bool WholePaintDue;
WORD ShownPosition;
MeterText ShownText;

WORD MeterRange(HWND window) { return Plat.GetWindowWord(window, METER_RANGE_OFFSET); }
WORD MeterPosition(HWND window) { return Plat.GetWindowWord(window, METER_POSITION_OFFSET); }

// Repaints at once rather than waiting for the message loop: during a run the
// sender is the byte pipeline, which returns to the loop only between polls.
LRESULT SetMeterWord(HWND window, int offset, WPARAM value) {
  Plat.SetWindowWord(window, offset, (WORD)value);
  ShownKnown = false;
  WholePaintDue = true;
  Plat.InvalidateRect(window, false);
  Plat.UpdateWindow(window);
  return 0;
}

// Both halves are drawn from the same origin, each clipped to its own
// rectangle, so the text reads as one line whose colours swap exactly at the
// end of the bar.
LRESULT PaintMeter(HWND window) {
  WORD range = MeterRange(window);
  WORD position = MeterPosition(window);

  static MeterText text;
  FormatUnzippingText(text, sizeof text);
  int length = (int)TextLength(text);

  PAINTSTRUCT paint;
  HDC dc = Plat.BeginPaint(window, &paint);
  HGDIOBJ previousFont = SelectMeterFont(dc, nullptr, true);

  COLORREF highlight = Plat.GetSysColor(COLOR_HIGHLIGHT);
  COLORREF highlightText = Plat.GetSysColor(COLOR_HIGHLIGHTTEXT);
  Plat.SetBkColor(dc, highlight);
  Plat.SetTextColor(dc, highlightText);
  Plat.SetTextAlign(dc, TA_CENTER | TA_TOP);

  RECT client;
  Plat.GetClientRect(window, &client);
  int32_t width = (int32_t)client.right;
  int32_t height = (int32_t)client.bottom;
  int32_t filled = MeterFilledWidth(width, position, range);
  int32_t x = MeterTextCentre(width);

  // Without a measured height there is no place for the text that the bar
  // would agree with, so the filled part is left unpainted and the rest puts
  // the text at the top, where most of it stays inside the control.
  int32_t y = 0;
  SIZE extent;
  if (Plat.GetTextExtent(dc, "X", 1, &extent)) {
    y = MeterTextTop(height, (int32_t)extent.cy);
    RECT filledRect = {0, 0, filled, height};
    Plat.ExtTextOut(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &filledRect, text, length);
  }

  if (filled < width) {
    Plat.SetBkColor(dc, highlightText);
    Plat.SetTextColor(dc, highlight);
    RECT rest = {filled, 0, width, height};
    Plat.ExtTextOut(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &rest, text, length);
  }

  SelectMeterFont(dc, previousFont, false);
  Plat.EndPaint(window, &paint);
  ShownKnown = WholePaintDue && dc;
  WholePaintDue = false;
  ShownPosition = position;
  TextCopy(ShownText, sizeof ShownText, text);
  return 0;
}

}  // namespace

bool MeterShows(HWND window, uint16_t position) {
  if (!ShownKnown || ShownPosition != position || MeterPosition(window) != position) return false;
  static MeterText text;
  FormatUnzippingText(text, sizeof text);
  return BytesEqual(text, ShownText, TextLength(text) + 1);
}

int MeterFontHeight(int dpi) { return -(6 * dpi) / 72; }

// Signed 32-bit arithmetic; the product is formed unsigned so that a bar
// wider than 32767 pixels at a high position wraps instead of being
// undefined.
int32_t MeterFilledWidth(int32_t width, uint16_t position, uint16_t range) {
  if (range == 0) return 0;
  int32_t product = (int32_t)((uint32_t)width * (uint32_t)position);
  return product / (int32_t)range;
}

// Rounded down rather than toward zero, written out because a right shift of
// a negative number is the compiler's choice.
int32_t MeterTextTop(int32_t height, int32_t charHeight) {
  int32_t spare = height - charHeight;
  return spare >= 0 ? spare / 4 : -((3 - spare) / 4);
}

int32_t MeterTextCentre(int32_t width) { return width / 2; }

HGDIOBJ SelectMeterFont(HDC dc, HGDIOBJ previous, bool create) {
  if (!create) {
    if (previous) Plat.DeleteFont((HFONT)Plat.SelectObject(dc, previous));
    return nullptr;
  }
  FontDescription description;
  ByteFill(&description, 0, sizeof description);
  description.height = MeterFontHeight(Plat.DisplayPixelsPerInchY());
  description.charSet = kMeterCharSet;
  description.face = kMeterFace;
  HFONT font = Plat.CreateFont(&description);
  if (!font) return nullptr;
  HGDIOBJ replaced = Plat.SelectObject(dc, font);
  // A font that could not be selected would never be selected back and
  // deleted; drop it now so that the paint goes on in the current font.
  if (!replaced) Plat.DeleteFont(font);
  return replaced;
}

void RegisterMeterClass(HINSTANCE instance) {
  Plat.RegisterClass(kMeterClass, MeterWndProc, instance, CS_HREDRAW | CS_VREDRAW,
                     METER_EXTRA_BYTES);
}

LRESULT CALLBACK MeterWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case MTR_SETRANGE:
      return SetMeterWord(window, METER_RANGE_OFFSET, wParam);
    case MTR_GETRANGE:
      return MeterRange(window);
    case MTR_SETPOS:
      return SetMeterWord(window, METER_POSITION_OFFSET, wParam);
    case MTR_GETPOS:
      return MeterPosition(window);
    case WM_CREATE:
      Plat.SendMessage(window, MTR_SETRANGE, 100, 0);
      Plat.SendMessage(window, MTR_SETPOS, 50, 0);
      return 0;
    case WM_PAINT:
      return PaintMeter(window);
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    default:
      return Plat.DefWindowProc(window, message, wParam, lParam);
  }
}
