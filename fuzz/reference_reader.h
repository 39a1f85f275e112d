// A reference reader for the fuzz targets: what a central-directory reader
// lists and extracts from an image's bytes, read the way other ZIP readers
// read them and apart from the engine's own code.
//
// The last end record in the file's final 64 KiB and 22 bytes; the central
// directory where that record says, less its size from the record's place,
// with the one shift a self-extractor's offsets may carry; each listed entry's
// data at the local header its offset points to, past that header's own name
// and extra field, of the listed compressed size.  Stored data is taken as
// it is, deflated data through zlib; encrypted data is not opened.
//
// A name marked UTF-8 (bit 11), or given by a Unicode path record whose
// CRC-32 is the stored name's, is shown in code page 1252's characters.
//
// It is an oracle, not a second stub: it refuses nothing that a reader would
// list, and it does not check names.
#ifndef OSTREL_FUZZ_REFERENCE_READER_H
#define OSTREL_FUZZ_REFERENCE_READER_H

#include <string>
#include <vector>

struct ReferenceEntry {
  std::string name;  // as shown in code page 1252
  bool encrypted = false;
  bool decoded = false;  // `data` holds what the entry unpacks to
  std::string data;
};

// False where no reader would find a listing in `file`.
bool ReadReference(const std::string &file, std::vector<ReferenceEntry> *entries);

#endif
