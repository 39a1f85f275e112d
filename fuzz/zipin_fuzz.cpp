// Fuzz target: mksfx's reader of existing archives (--zip).
//
// Input: one byte choosing the form names are written in (UTF-8, or the
// code page they are converted to), then the archive.  What must hold for
// every input: the reader refuses with its own error or returns records that
// - lay out into an archive it reads back to the same bytes, and
// - the stub walks as every other reader sees them: stepping from local
//   header to local header by the sizes the local headers give (and 16 bytes
//   of a data descriptor after a bit-3 entry's data), from the first byte
//   to the central directory, the stub meets exactly the entries of the
//   central directory, each at the offset its central header gives, under
//   the same name.  An entry one reader sees and the other does not would
//   let an archive carry files past whoever looked at it with another tool.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "codepage.hpp"
#include "zipin.hpp"
#include "zipout.hpp"

namespace {

const int kPages[16] = {1252, 932, 936, 949, 950, 874, 1250, 1251,
                        1253, 1254, 1255, 1256, 1257, 1258, 1252, 1252};

// The low four bits choose the page; bit 4 writes the names in UTF-8.
mksfx::NameForm FormOf(uint8_t choice) {
  return mksfx::NameForm{(choice & 16) != 0, kPages[choice & 15]};
}

[[noreturn]] void Fail(const char *what, size_t at) {
  fprintf(stderr, "zipin: %s (at %zu)\n", what, at);
  abort();
}

void CheckWalk(const mksfx::LaidOutArchive &laid, const mksfx::ArchiveParts &parts) {
  const mksfx::Bytes &b = laid.bytes;
  size_t at = 0, local = 0;
  while (mksfx::in_range(b.size(), at, 4) && mksfx::get32(b, at) == mksfx::kLocalSig) {
    if (local >= parts.locals.size()) Fail("a local header no central header names", at);
    if (!mksfx::in_range(b.size(), at, mksfx::kLocalFixed)) Fail("a local header cut short", at);
    const uint16_t flags = mksfx::get16(b, at + 6);
    const uint64_t name = mksfx::get16(b, at + 26), extra = mksfx::get16(b, at + 28);
    const uint64_t next = at + mksfx::kLocalFixed + name + extra + mksfx::get32(b, at + 18) +
                          ((flags & 8) ? 16 : 0);
    if (next > laid.end_record) Fail("a record runs past the central directory", at);
    at = (size_t)next;
    local++;
  }
  if (local != parts.locals.size()) Fail("the walk ends before the last local header", at);
  if (mksfx::get32(b, at) != mksfx::kCentralSig && at != laid.end_record)
    Fail("the walk does not end at the central directory", at);
  // Each central header names the local header at its offset, by its name.
  size_t c = at;
  for (size_t i = 0; i < parts.centrals.size(); i++) {
    if (!mksfx::in_range(b.size(), c, mksfx::kCentralFixed) || mksfx::get32(b, c) != mksfx::kCentralSig)
      Fail("a central header is missing", c);
    const uint32_t offset = mksfx::get32(b, c + mksfx::kCentralLocalOffset);
    const uint16_t name = mksfx::get16(b, c + 28);
    if (!mksfx::in_range(b.size(), offset, mksfx::kLocalFixed) ||
        mksfx::get32(b, offset) != mksfx::kLocalSig || mksfx::get16(b, offset + 26) != name ||
        !std::equal(b.begin() + c + mksfx::kCentralFixed, b.begin() + c + mksfx::kCentralFixed + name,
                    b.begin() + offset + mksfx::kLocalFixed))
      Fail("a central header names another local header", c);
    if (mksfx::get32(b, offset + 18) != mksfx::get32(b, c + 20) ||
        mksfx::get16(b, offset + 8) != mksfx::get16(b, c + 10) ||
        (mksfx::get16(b, offset + 6) & 1) != (mksfx::get16(b, c + 8) & 1))
      Fail("a local header and its central header disagree on the data", c);
    c += mksfx::kCentralFixed + name + mksfx::get16(b, c + 30) + mksfx::get16(b, c + 32);
  }
  if (c != laid.end_record) Fail("the central directory does not end at the end record", c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 0x40000) return 0;
  const mksfx::NameForm form = FormOf(data[0]);
  const mksfx::Bytes zip(data + 1, data + size);
  mksfx::ArchiveParts parts;
  try {
    parts = mksfx::read_zip(zip, form);
  } catch (const mksfx::Error &) {
    return 0;
  }
  const mksfx::LaidOutArchive laid = mksfx::lay_out_archive(parts, 0);
  CheckWalk(laid, parts);
  mksfx::ArchiveParts again;
  try {
    again = mksfx::read_zip(laid.bytes, form);
  } catch (const mksfx::Error &e) {
    fprintf(stderr, "zipin: its own archive refused: %s\n", e.what());
    abort();
  }
  if (mksfx::lay_out_archive(again, 0).bytes != laid.bytes) Fail("read back, another archive", 0);
  return 0;
}
