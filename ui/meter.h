// The Meter: the progress bar of the main dialog, with the name of the entry
// being unzipped centred on it in two colours that change where the bar ends.
//
// A Meter keeps nothing but its two words (range and position) in its
// window's extra bytes; the text and the font are made anew at every paint.
#ifndef OSTREL_UI_METER_H
#define OSTREL_UI_METER_H

#include <stdint.h>

#include "platform/wintypes.h"

// The Meter's messages: its range and position, set and read.
enum {
  MTR_SETRANGE = WM_USER,
  MTR_GETRANGE = WM_USER + 1,
  MTR_SETPOS = WM_USER + 2,
  MTR_GETPOS = WM_USER + 3,
};

// Byte offsets of the Meter's words in its window's extra bytes.
enum { METER_RANGE_OFFSET = 0, METER_POSITION_OFFSET = 2, METER_EXTRA_BYTES = 4 };

// "Unzipping NAME" for the entry in EntryDisplayPath: the Meter's text, and
// the status line's before the Meter shows.
void FormatUnzippingText(char *buffer, uint32_t size);

// Registers the "Meter" class; the dialog template names it, so this comes
// before the main dialog.  A failure shows only as a dialog without a Meter.
void RegisterMeterClass(HINSTANCE instance);
LRESULT CALLBACK MeterWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// With create set: makes the Meter font, selects it into dc and returns the
// object it replaced, or none (with nothing selected) when the font cannot
// be had.  With create clear: selects `previous` back and deletes the Meter
// font it replaces; nothing at all when `previous` is none.
HGDIOBJ SelectMeterFont(HDC dc, HGDIOBJ previous, bool create);

// True when the Meter's last paint drew all of it at `position` with the
// text it would draw now, and nothing has painted or moved it since: a
// repaint would draw the same pixels again.
bool MeterShows(HWND window, uint16_t position);

// The geometry of a paint, apart so that it can be checked without one.
// The right edge of the filled part of a bar `width` pixels wide; a range of
// 0 fills nothing, a position above the range reaches past the width.
int32_t MeterFilledWidth(int32_t width, uint16_t position, uint16_t range);
// The top of the text in a bar `height` pixels high; below 0 when the text
// is taller than the bar.
int32_t MeterTextTop(int32_t height, int32_t charHeight);
// The x of the text's middle.
int32_t MeterTextCentre(int32_t width);
// The Meter font's height for a display of `dpi` pixels per inch: 6 points,
// as a character height (negative).
int MeterFontHeight(int dpi);

#endif
