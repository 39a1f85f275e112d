// Code page conversion: see codepage.hpp.  The C library's iconv does the
// work; its Windows tables are named "CP" and the page's number.
#include "codepage.hpp"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "bytes.hpp"
#include "platform/text.h"

namespace mksfx {

namespace {

// Converts all of `in`; false when a byte sequence is invalid in the source
// or a character has no place in the target.
bool convert(const char* to, const char* from, const std::string& in, std::string& out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw Error(std::string("cannot convert to ") + to);
  out.assign(in.size() * 4 + 8, '\0');
  char* src = const_cast<char*>(in.data());
  char* dst = out.data();
  std::size_t left = in.size(), room = out.size();
  bool ok = iconv(cd, &src, &left, &dst, &room) != static_cast<std::size_t>(-1);
  // A stateful target may owe closing bytes; the Windows pages never do.
  ok = ok && iconv(cd, nullptr, nullptr, &dst, &room) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  out.resize(out.size() - room);
  return ok;
}

std::string charset(int page) { return "CP" + std::to_string(page); }

// Each code point of the UTF-8 text, in order; false, having stopped, at
// the first bytes that are not UTF-8.
template <typename Take>
bool each_code_point(const std::string& utf8, Take take) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(utf8.data());
  for (std::size_t at = 0; at < utf8.size();) {
    std::uint32_t c = 0;
    const std::uint32_t step = Utf8Decode(p + at, static_cast<std::uint32_t>(utf8.size() - at), &c);
    if (step == 0) return false;
    take(c);
    at += step;
  }
  return true;
}

}  // namespace

void check_code_page(int page) {
  const bool known = page == 874 || page == 932 || page == 936 || page == 949 || page == 950 ||
                     (page >= 1250 && page <= 1258);
  if (!known)
    throw Error("--codepage " + std::to_string(page) +
                " is not a Windows ANSI code page mksfx knows (874, 932, 936, 949, 950, "
                "1250 to 1258)");
}

// The C library writes some characters a page lacks as a look-alike of the
// page: 932 takes the yen sign and the overline for "\" and "~", so a name
// would gain a separator.  A name fits only where its bytes read back as the
// same text.  1258 is the exception: it writes Vietnamese letters as a base
// letter and a combining mark, which read back composed, another form of
// the same text; it has no look-alikes.
PageText utf8_in_code_page(const std::string& utf8, int page, std::string& out) {
  if (!is_utf8(utf8)) return PageText::kNotUtf8;
  std::string back;
  if (convert(charset(page).c_str(), "UTF-8", utf8, out) &&
      (page == 1258 || (convert("UTF-8", charset(page).c_str(), out, back) && back == utf8)))
    return PageText::kFits;
  return PageText::kNotInPage;
}

std::string utf8_to_code_page(const std::string& utf8, int page) {
  std::string out;
  switch (utf8_in_code_page(utf8, page, out)) {
    case PageText::kFits:
      return out;
    case PageText::kNotUtf8:
      throw Error("the name \"" + utf8 + "\" is not UTF-8 text");
    case PageText::kNotInPage:
      break;
  }
  throw Error("the name \"" + utf8 + "\" cannot be written in code page " + std::to_string(page) +
              kOtherPage);
}

std::string utf8_to_utf16le(const std::string& utf8, const std::string& what) {
  std::string out;
  const auto unit = [&](std::uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  const bool ok = each_code_point(utf8, [&](std::uint32_t c) {
    if (c < 0x10000) return unit(c);
    unit(0xD800 | ((c - 0x10000) >> 10));
    unit(0xDC00 | ((c - 0x10000) & 0x3FF));
  });
  if (!ok) throw Error(what + " is not UTF-8 text");
  return out;
}

bool is_ascii(const std::string& bytes) {
  for (unsigned char c : bytes)
    if (c >= 0x80) return false;
  return true;
}

bool is_utf8(const std::string& bytes) {
  return each_code_point(bytes, [](std::uint32_t) {});
}

std::wstring utf8_to_wide(const std::string& utf8) {
  std::wstring wide;
  if (!each_code_point(utf8, [&](std::uint32_t c) { wide += static_cast<wchar_t>(c); }))
    return std::wstring();
  return wide;
}

bool valid_in_code_page(const std::string& bytes, int page) {
  std::string out;
  return convert("UTF-8", charset(page).c_str(), bytes, out);
}

std::string code_page_to_utf8(const std::string& bytes, int page) {
  std::string out;
  return convert("UTF-8", charset(page).c_str(), bytes, out) ? out : bytes;
}

std::wstring code_page_to_wide(const std::string& bytes, int page) {
  std::string out;
  if (!convert("WCHAR_T", charset(page).c_str(), bytes, out)) return std::wstring();
  std::wstring wide(out.size() / sizeof(wchar_t), L'\0');
  std::memcpy(wide.data(), out.data(), wide.size() * sizeof(wchar_t));
  return wide;
}

}  // namespace mksfx
