// Entry names as the stub reads them: UTF-8 marked as such (general-purpose
// bit 11), which the NT family writes exactly through its wide calls, or
// bytes of one Windows ANSI code page, the one the packager chooses for the
// machines that will run the image. Names from the file system (UTF-8 on
// the machines mksfx runs on) and names that a ZIP writer marked as UTF-8
// are converted to the page; other names of an existing archive are taken
// as written in the page. A name the page cannot hold is refused, never
// approximated. Whether bytes are UTF-8 is the engine's decoder's to say
// (platform/text.h), so that mksfx and the stub never disagree on it.
#pragma once

#include <string>

namespace mksfx {

constexpr int kDefaultCodePage = 1252;

// How entry names are written. `page` is also the one unmarked names of a
// --zip archive are read in when they are not taken for UTF-8.
struct NameForm {
  bool utf8 = true;
  int page = kDefaultCodePage;
};
inline NameForm names_in_page(int page) { return NameForm{false, page}; }

// Throws Error unless mksfx can write names in the page: 874, 932, 936,
// 949, 950 and 1250 to 1258.
void check_code_page(int page);

// What a message refusing names of a page suggests.
constexpr const char* kOtherPage =
    " (choose another --codepage, or leave it out to write names in UTF-8)";

// What becomes of a UTF-8 text in a page.
enum class PageText { kFits, kNotUtf8, kNotInPage };

// The UTF-8 text in the page's bytes, into `out` when it fits.
PageText utf8_in_code_page(const std::string& utf8, int page, std::string& out);

// The UTF-8 text in the page's bytes; throws Error naming the text when it
// is not UTF-8 or a character has no place in the page.
std::string utf8_to_code_page(const std::string& utf8, int page);

// The UTF-8 text as UTF-16LE bytes (what Windows resources hold); throws
// Error naming `what` when it is not UTF-8.
std::string utf8_to_utf16le(const std::string& utf8, const std::string& what);
// True when every byte is below 0x80.
bool is_ascii(const std::string& bytes);

// True when the bytes are valid UTF-8 (shortest forms, no surrogates).
bool is_utf8(const std::string& bytes);

// The UTF-8 text as wide characters (empty when it is not UTF-8).
std::wstring utf8_to_wide(const std::string& utf8);

// True when the bytes are a valid text of the page: every byte is a
// character there, and every lead byte of a double-byte page has its trail.
bool valid_in_code_page(const std::string& bytes, int page);

// The page's text as UTF-8, for messages; bytes that are no text of the
// page come back as they are.
std::string code_page_to_utf8(const std::string& bytes, int page);

// The page's text as wide characters (empty when it is no text of the page).
std::wstring code_page_to_wide(const std::string& bytes, int page);

}  // namespace mksfx
