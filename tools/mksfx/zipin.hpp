// Reading an existing archive for --zip: finds its records, checks that the
// stub will be able to walk them, and returns them ready to be laid out
// again at a new place (zipout.hpp). Streamed entries (bit 3) are made
// walkable: CRC and sizes go into the local header, and the data descriptor
// stays after the data, always with its signature. Only the records themselves are kept:
// data before the archive, gaps between records and junk after the end
// record are dropped. Entries with the traditional ZIP encryption are kept
// as they are (the stub asks for the password); refuses ZIP64, multi-part,
// strongly encrypted and damaged archives and entries the stub cannot
// extract.
#pragma once

#include "bytes.hpp"
#include "codepage.hpp"
#include "zipout.hpp"

namespace mksfx {

// How names that carry no sign of their encoding are read.
enum class ZipNames {
  kGuessUtf8,   // as UTF-8 when they are valid UTF-8 with non-ASCII bytes
  kAsCodePage,  // as bytes of the code page, always
};

// Every name ends up in the names' form (codepage.hpp). A name marked as
// UTF-8 (flag bit 11) is UTF-8; so is the UTF-8 name of a Unicode path
// extra field (0x7075) whose CRC matches the stored name, which then takes
// its place. Other names are taken as UTF-8 when `names` says so and they
// read as such (which is what writers on Linux store, unmarked), with a note
// added to `notes`; else they must be text of the page `form.page`. In
// UTF-8, every name is written so, marked, without a Unicode path field; in
// a page, every name is converted to the page's bytes, loses the mark, and
// each non-ASCII one is given a Unicode path field of its own. A leading
// "./" (bsdtar's) is dropped, and with it an entry "./" of its own; then
// every name is checked as the stub will read it (namecheck.hpp).
ArchiveParts read_zip(const Bytes& zip, const NameForm& form = NameForm(),
                      ZipNames names = ZipNames::kGuessUtf8,
                      std::vector<std::string>* notes = nullptr);

}  // namespace mksfx
