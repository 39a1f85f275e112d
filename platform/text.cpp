#include "platform/text.h"

#include "platform/platform.h"

uint32_t TextLength(const char *text) {
  uint32_t n = 0;
  while (text[n]) n++;
  return n;
}

bool TextCopy(char *buffer, uint32_t size, const char *text) {
  if (size == 0) return false;
  buffer[0] = 0;
  return TextAppend(buffer, size, text);
}

bool TextAppend(char *buffer, uint32_t size, const char *text) {
  uint32_t at = TextLength(buffer);
  while (*text) {
    if (at + 1 >= size) {
      buffer[at] = 0;
      return false;
    }
    buffer[at++] = *text++;
  }
  buffer[at] = 0;
  return true;
}

static char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c; }

bool TextEqualNoCase(const char *a, const char *b, uint32_t length) {
  for (uint32_t i = 0; i < length; i++)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// A machine word at a time, then bytes: it is the stub's memcpy, which
// copies every window and stored block of a run.  The copy runs forward and
// reads each word whole before writing it, so a copy to a lower address
// over its own source (the stub's memmove hands those here) still reads
// every byte before it is overwritten.  The word moves are fixed-size
// builtins, which the compiler makes into plain loads and stores, never
// calls.
void ByteCopy(void *to, const void *from, uint32_t count) {
  uint8_t *d = (uint8_t *)to;
  const uint8_t *s = (const uint8_t *)from;
  for (; count >= sizeof(size_t); count -= sizeof(size_t)) {
    size_t word;
    __builtin_memcpy(&word, s, sizeof word);
    __builtin_memcpy(d, &word, sizeof word);
    d += sizeof word;
    s += sizeof word;
  }
  while (count--) *d++ = *s++;
}

// Byte by byte: nothing fills more than a few hundred bytes, and the stub's
// size counts more here.
void ByteFill(void *to, uint8_t value, uint32_t count) {
  uint8_t *d = (uint8_t *)to;
  while (count--) *d++ = value;
}

bool BytesEqual(const void *a, const void *b, uint32_t count) {
  const uint8_t *x = (const uint8_t *)a, *y = (const uint8_t *)b;
  for (uint32_t i = 0; i < count; i++)
    if (x[i] != y[i]) return false;
  return true;
}

const char *NextChar(const char *p) {
  if (!*p) return p;
  return Plat.IsDbcsLeadByte((uint8_t)*p) && p[1] ? p + 2 : p + 1;
}

const char *LastChar(const char *text, const char **before) {
  const char *last = nullptr, *previous = nullptr;
  for (const char *p = text; *p; p = NextChar(p)) {
    previous = last;
    last = p;
  }
  if (before) *before = previous;
  return last;
}

// Lead byte ranges: C2-DF two bytes, E0-EF three, F0-F4 four.  The second
// byte's range is narrower after E0 (no overlong), ED (no surrogate), F0 (no
// overlong) and F4 (nothing past U+10FFFF).
uint32_t Utf8Decode(const uint8_t *p, uint32_t left, uint32_t *codePoint) {
  if (left == 0) return 0;
  uint32_t c = p[0];
  if (c < 0x80) {
    *codePoint = c;
    return 1;
  }
  uint32_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  if (c < 0xC2 || c > 0xF4 || left < length) return 0;
  uint8_t low = 0x80, high = 0xBF;
  if (c == 0xE0) low = 0xA0;
  if (c == 0xED) high = 0x9F;
  if (c == 0xF0) low = 0x90;
  if (c == 0xF4) high = 0x8F;
  if (p[1] < low || p[1] > high) return 0;
  uint32_t value = c & (0x7Fu >> length);
  for (uint32_t i = 1; i < length; i++) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    value = value << 6 | (p[i] & 0x3Fu);
  }
  *codePoint = value;
  return length;
}

uint32_t Utf8ToUtf16(const char *text, uint32_t length, uint16_t *out, uint32_t size) {
  const uint8_t *p = (const uint8_t *)text;
  uint32_t n = 0;
  while (length) {
    uint32_t c, step = Utf8Decode(p, length, &c);
    if (step == 0 || c == 0) return 0;
    uint32_t units = c >= 0x10000 ? 2 : 1;
    if (n + units >= size) return 0;
    if (units == 2) {
      c -= 0x10000;
      out[n++] = (uint16_t)(0xD800 | c >> 10);
      out[n++] = (uint16_t)(0xDC00 | (c & 0x3FF));
    } else {
      out[n++] = (uint16_t)c;
    }
    p += step;
    length -= step;
  }
  if (size == 0) return 0;
  out[n] = 0;
  return n;
}

uint32_t Utf16ToUtf8(const uint16_t *text, char *out, uint32_t size) {
  uint32_t n = 0;
  for (uint32_t i = 0; text[i]; i++) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xE000) {
      // A pair, high then low, or no character at all.
      if (c >= 0xDC00 || text[i + 1] < 0xDC00 || text[i + 1] >= 0xE000) return size;
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    uint32_t bytes = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (n + bytes >= size) return size;
    if (bytes == 1) {
      out[n++] = (char)c;
      continue;
    }
    static const uint8_t lead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
    out[n] = (char)(lead[bytes] | c >> (6 * (bytes - 1)));
    for (uint32_t k = 1; k < bytes; k++)
      out[n + k] = (char)(0x80 | ((c >> (6 * (bytes - 1 - k))) & 0x3F));
    n += bytes;
  }
  if (size) out[n] = 0;
  return n;
}

// One formatted piece: digits of an unsigned value in base 10 or 16.
static uint32_t Digits(char *out, uint32_t value, uint32_t base) {
  char tmp[12];
  uint32_t n = 0;
  do {
    uint32_t d = value % base;
    tmp[n++] = (char)(d < 10 ? '0' + d : 'a' + d - 10);
    value /= base;
  } while (value);
  for (uint32_t i = 0; i < n; i++) out[i] = tmp[n - 1 - i];
  return n;
}

bool FormatTextV(char *buffer, uint32_t size, const char *format, va_list args) {
  if (size == 0) return false;
  uint32_t at = 0;
  bool fits = true;
  auto put = [&](char c) {
    if (at + 1 < size)
      buffer[at++] = c;
    else
      fits = false;
  };
  for (const char *f = format; *f; f++) {
    if (*f != '%') {
      put(*f);
      continue;
    }
    f++;
    char pad = ' ';
    if (*f == '0') {
      pad = '0';
      f++;
    }
    uint32_t width = 0;
    while (*f >= '0' && *f <= '9') width = width * 10 + (uint32_t)(*f++ - '0');
    if (*f == 'l') f++;
    char digits[16];
    uint32_t n = 0;
    bool negative = false;
    switch (*f) {
      case 's': {
        const char *s = va_arg(args, const char *);
        while (*s) put(*s++);
        continue;
      }
      case 'd': {
        int32_t v = va_arg(args, int32_t);
        negative = v < 0;
        n = Digits(digits, negative ? 0u - (uint32_t)v : (uint32_t)v, 10);
        break;
      }
      case 'u':
        n = Digits(digits, va_arg(args, uint32_t), 10);
        break;
      case 'x':
        n = Digits(digits, va_arg(args, uint32_t), 16);
        break;
      case 0:
        f--;  // a lone % at the end stands for itself
        put('%');
        continue;
      default:
        put(*f);
        continue;
    }
    if (negative) put('-');
    for (uint32_t i = n + (negative ? 1 : 0); i < width; i++) put(pad);
    for (uint32_t i = 0; i < n; i++) put(digits[i]);
  }
  buffer[at] = 0;
  return fits;
}

bool FormatText(char *buffer, uint32_t size, const char *format, ...) {
  va_list args;
  va_start(args, format);
  bool fits = FormatTextV(buffer, size, format, args);
  va_end(args);
  return fits;
}
