// Bounded text helpers that stand in for the C run-time's string functions.
//
// The stub carries no C run-time of its own, so the few string operations the
// logic needs live here, each bounded by the size of its destination: none
// writes past `size` bytes, and each leaves a NUL-terminated text.  They
// report whether the whole source fitted, so that a caller can refuse a text
// that would otherwise be cut into a different one.
#ifndef OSTREL_PLATFORM_TEXT_H
#define OSTREL_PLATFORM_TEXT_H

#include <stdarg.h>
#include <stdint.h>

uint32_t TextLength(const char *text);
// Copies text into buffer; false (with a cut copy) when it does not fit.
bool TextCopy(char *buffer, uint32_t size, const char *text);
// Appends text; false (with a cut result) when it does not fit.
bool TextAppend(char *buffer, uint32_t size, const char *text);
// Case-insensitive equality over ASCII letters.
bool TextEqualNoCase(const char *a, const char *b, uint32_t length);
void ByteCopy(void *to, const void *from, uint32_t count);
void ByteFill(void *to, uint8_t value, uint32_t count);
bool BytesEqual(const void *a, const void *b, uint32_t count);

// Characters of the active ANSI code page: a lead byte and the byte after
// it are one character, any other byte is one.  Paths are scanned by
// characters, never by bytes, because the second byte of a double-byte
// character may have the value of "\" (0x5C).  The step ends at the NUL: a
// lead byte at the end of a text is a character of its own.
const char *NextChar(const char *p);
static inline char *NextChar(char *p) { return (char *)NextChar((const char *)p); }
// The start of the text's last character (nullptr for an empty text), and
// in *before that of the character before it (nullptr when there is none).
const char *LastChar(const char *text, const char **before = nullptr);

// UTF-8, read strictly: the code point at p (of the `left` bytes there) into
// *codePoint, and its length in bytes; 0 for anything that is not the one
// shortest form of a scalar value (an overlong form, a surrogate, a value
// past U+10FFFF, a stray or missing continuation byte).  An overlong "/" or
// "." must never pass for one, so nothing is repaired.
uint32_t Utf8Decode(const uint8_t *p, uint32_t left, uint32_t *codePoint);
// The UTF-8 text of `length` bytes as UTF-16 units, NUL-terminated, into
// `out` of `size` units; the count of units, 0 when the text is empty, is
// not UTF-8, holds a NUL, or does not fit.
uint32_t Utf8ToUtf16(const char *text, uint32_t length, uint16_t *out, uint32_t size);

// NUL-terminated UTF-16 as UTF-8 into `out` of `size` bytes: the length
// written (0 for an empty text), or `size` when it does not fit or is not
// UTF-16 (a surrogate without its other half).
uint32_t Utf16ToUtf8(const uint16_t *text, char *out, uint32_t size);

// wsprintf-style formatting of %s, %d, %u, %x, %lx, %08lx and %%, with an
// optional zero flag and width; false when the result had to be cut.
bool FormatText(char *buffer, uint32_t size, const char *format, ...);
bool FormatTextV(char *buffer, uint32_t size, const char *format, va_list args);

static inline uint16_t ReadU16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
static inline uint32_t ReadU32(const uint8_t *p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

#endif
