// Fuzz target: mksfx's conversion of names into a Windows code page.
//
// Input: one byte choosing the page, then the text.  What must hold:
// - a UTF-8 name is refused with mksfx's own error or converted exactly:
//   the result is text of the page, it reads back to the same UTF-8 (for
//   1258, see SameTextIn1258), and it
//   is no longer than the UTF-8 (the --zip reader's name limit is checked on
//   the UTF-8 bytes);
// - bytes the builder takes as text of the page are read by the stub
//   character by character the same way: no lead byte of the page (as the
//   stub's platform table knows them) stands last without its second byte.
#include <iconv.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "bytes.hpp"
#include "codepage.hpp"
#include "platform/host/host.h"
#include "platform/text.h"

namespace {

const int kPages[16] = {1252, 932, 936, 949, 950, 874, 1250, 1251,
                        1253, 1254, 1255, 1256, 1257, 1258, 932, 936};

[[noreturn]] void Fail(const char *what, int page, const std::string &text) {
  fprintf(stderr, "codepage %d: %s:", page, what);
  for (unsigned char c : text) fprintf(stderr, " %02X", c);
  fprintf(stderr, "\n");
  abort();
}

// The page's bytes as UTF-8, by the C library alone.
bool ToUtf8(const std::string &bytes, int page, std::string *out) {
  iconv_t cd = iconv_open("UTF-8", ("CP" + std::to_string(page)).c_str());
  if (cd == (iconv_t)-1) abort();
  out->assign(bytes.size() * 4 + 8, '\0');
  char *src = const_cast<char *>(bytes.data()), *dst = &(*out)[0];
  size_t left = bytes.size(), room = out->size();
  bool ok = iconv(cd, &src, &left, &dst, &room) != (size_t)-1;
  // 1258 holds back a letter that a combining mark may follow.
  ok = ok && iconv(cd, nullptr, nullptr, &dst, &room) != (size_t)-1;
  iconv_close(cd);
  out->resize(out->size() - room);
  return ok;
}

// The stub's walk over the bytes as a name (NUL-terminated, as it holds
// them): true when it never meets a lead byte without a second byte.
bool StubReadsWhole(const std::string &bytes) {
  for (const char *p = bytes.c_str(); *p; p = NextChar(p))
    if (Plat.IsDbcsLeadByte((uint8_t)*p) && !p[1]) return false;
  return true;
}

// 1258 holds Vietnamese letters as a base letter and a combining mark, and
// reading composes them again; the obsolete tone marks U+0340 and U+0341
// become the grave and acute ones they are canonically equal to.  So a name
// may read back as another form of the same text (which this target cannot
// tell from Unicode's tables); what it checks there is that the form it
// reads back as is settled: written and read again, it stays as it is.
bool SameTextIn1258(const std::string &back) {
  std::string again;
  return ToUtf8(mksfx::utf8_to_code_page(back, 1258), 1258, &again) && again == back;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const int page = kPages[data[0] & 15];
  const std::string text((const char *)data + 1, size - 1);
  HostSetCodePage((UINT)page);

  std::string converted;
  bool accepted = true;
  try {
    converted = mksfx::utf8_to_code_page(text, page);
  } catch (const mksfx::Error &) {
    accepted = false;
  }
  if (accepted) {
    std::string back;
    if (!mksfx::valid_in_code_page(converted, page)) Fail("a converted name is not text", page, text);
    if (!ToUtf8(converted, page, &back)) Fail("a converted name does not read back", page, text);
    if (back != text && (page != 1258 || !SameTextIn1258(back)))
      Fail("a name converted inexactly", page, text);
    if (converted.size() > text.size()) Fail("a converted name grew", page, text);
    if (!StubReadsWhole(converted)) Fail("the stub reads a converted name otherwise", page, text);
  }
  if (mksfx::valid_in_code_page(text, page) && !StubReadsWhole(text))
    Fail("the stub reads a name of the page otherwise", page, text);
  return 0;
}
