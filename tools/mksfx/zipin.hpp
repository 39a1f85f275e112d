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

// Names marked as UTF-8 (flag bit 11) are converted to the code page `page`
// and lose the mark; other names must already be valid text in the page.
// A leading "./" (bsdtar's) is dropped, and with it an entry "./" of its
// own; then every name is checked as the stub will read it (namecheck.hpp).
ArchiveParts read_zip(const Bytes& zip, int page = kDefaultCodePage);

}  // namespace mksfx
