// Spanned sets: one archive cut into pieces, one piece a removable disk.
//
// Disk 1 holds the self-extractor; with ".EXE" parts its payload section
// carries the first piece after the header strings, with ".ZIP" parts the
// first piece is a file of its own beside it. Every later disk holds one
// file, named like the self-extractor with ".EXE" or ".ZIP". The stub knows a
// disk by its volume label, "PKBACK# 001" for disk 1 and so on.
//
// The stub reads the pieces as one stream with these rules, which decide
// where a piece may end:
// - a record signature, and a local header with its name, extra field (and
//   encryption header), are read within one disk: a short read of one is
//   dropped and read again from the next disk's start, and a skip never
//   moves to another disk. So none of them is ever cut.
// - entry data is read in chunks that take what a disk still has, so data
//   may be cut anywhere; but the data descriptor after it is skipped, so it
//   stays on the disk where its data ends.
// - with ".EXE" parts the image's zero fill follows the first piece: a cut
//   inside entry data there falls exactly at the end of the image, so that
//   no fill is read as data (fill between records reads as unknown
//   signatures, which a set passes over).
// The pieces joined are one archive: it opens with the spanning marker, and
// its central directory names the disk and the offset in that disk's file of
// every local header, as split archives do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "image.hpp"
#include "zipout.hpp"

namespace mksfx {

struct SpanOptions {
  std::uint64_t disk_size = 0;  // bytes of files a disk takes; 0: not spanned
  bool exe_parts = false;
};

struct SpanDisk {
  std::string label;  // "PKBACK# 001"...
  std::vector<std::pair<std::string, Bytes>> files;  // name, bytes
};

// The disks of a set. `stem` is the file name without its extension.
std::vector<SpanDisk> make_spanned_set(const Bytes& stub, const ArchiveParts& archive,
                                       const ImageSettings& settings, const SpanOptions& span,
                                       const std::string& stem);

// Writes disk1/, disk2/, ... beside `output` (whose name, without its
// extension, names the files), each with its files and a `.windows-label`
// file holding its volume label.
void write_spanned_set(const std::string& output, const std::vector<SpanDisk>& disks);

// The name `output` gives the set's files: its last component without the
// extension.
std::string span_stem(const std::string& output);

}  // namespace mksfx
