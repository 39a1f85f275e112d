// Writing the ZIP archive that goes into the payload section, either from
// entries gathered by mksfx itself or from the records of an existing
// archive (zipin.hpp). No ZIP64, one disk; only stored and deflated
// entries, optionally with the traditional ZIP encryption.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "entry.hpp"
#include "sink.hpp"
#include "codec/zipcrypt.h"

namespace mksfx {

constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::size_t kLocalFixed = 30;
constexpr std::size_t kCentralFixed = 46;
constexpr std::size_t kEndFixed = 22;
constexpr std::size_t kCentralLocalOffset = 42;  // offset field inside a central header
constexpr std::size_t kMaxName = 200;            // the stub's name buffer
constexpr std::size_t kMaxEntries = 0xFFFF;


// An archive before its position in the image is known: records copied
// from an existing archive (local records in file order, central headers in
// directory order; central local-offset fields are filled in when written),
// or entries of mksfx's own, compressed as they are written.
struct ArchiveParts {
  struct Central {
    Bytes bytes;
    std::size_t local;  // index into locals
  };
  std::vector<Bytes> locals;  // header, name, extra, data and any data descriptor
  std::vector<Central> centrals;
  std::vector<Entry> entries;  // written after the locals, in this order
  int level = 6;               // for the entries: 0 stores, 1-12 deflate
  int threads = 0;             // compressing them; 0: one per core
  std::size_t piece_size = 0;  // they are read and compressed in; 0: kPieceSize
  std::string password;        // for the entries' files, when not empty
  Bytes comment;
  std::uint64_t total_size = 0;  // sum of uncompressed sizes
  bool encrypted = false;        // some entry needs the password
};

std::size_t entry_count(const ArchiveParts& parts);

// The archive's size when nothing compresses: what it can come to at most.
std::uint64_t largest_archive_size(const ArchiveParts& parts);


struct WrittenArchive {
  std::uint64_t end_record;  // offset of the end record, as stored in the archive
  std::uint64_t size;        // bytes written
};

// Writes the archive to `sink` as it will sit at file offset `base` of the
// image: every offset it holds counts from the start of the image file.
// Entries are read once and compressed in pieces on parts.threads threads
// (compress.hpp), the same bytes for any count; a file whose size has
// changed since it was gathered is refused.
WrittenArchive write_archive(Sink& sink, const ArchiveParts& parts, std::uint64_t base,
                             Progress* progress = nullptr);

struct LaidOutArchive {
  Bytes bytes;
  std::size_t end_record;  // offset of the end record inside bytes
};

// write_archive into memory.
LaidOutArchive lay_out_archive(const ArchiveParts& parts, std::uint32_t base);

// The archive's entries as records in memory, each with its central header,
// as if all had been copied: what a writer that cuts records needs.
ArchiveParts records_in_memory(const ArchiveParts& parts);

// Lengthens the end record's comment by `extra` bytes that the caller has
// appended (zeros), when the comment length field can hold the sum. Returns
// false, leaving the archive unchanged, when it cannot.
bool extend_comment(Bytes& archive, std::size_t end_record, std::size_t extra);

// The entries to be compressed (raw deflate at `level`, 1-12, 0 = store
// all; an entry whose first piece does not shrink is stored) in the order given, as they are
// written. With a password, every file entry is encrypted with the
// traditional ZIP cipher. Refuses now, before anything is read, what the
// stub could not extract: too many entries, a name too long, an entry or
// all of them together of 4 GiB or more.
ArchiveParts build_archive(std::vector<Entry> entries, int level,
                           const std::string& password = "");

// General-purpose bit 11: the entry's name is UTF-8.
constexpr std::uint16_t kFlagUtf8 = 0x0800;

// The Unicode path extra field (0x7075, version 1): the CRC of the name
// stored in the header, then the name in UTF-8.
constexpr std::uint16_t kUnicodePathId = 0x7075;
Bytes unicode_path_field(const std::string& stored_name, const std::string& utf8_name);

// The extended timestamp field (0x5455) with the modification time only
// (flag bit 0), the same in local and central headers.
constexpr std::uint16_t kTimestampId = 0x5455;
constexpr std::size_t kTimestampFieldSize = 9;
Bytes timestamp_field(std::uint32_t utc_time);

// The traditional cipher's 12-byte header holds 11 random bytes and a check
// byte: the CRC's high byte, or the DOS time's high byte when the CRC only
// follows the data (flag bit 3), which is what a reader compares.
constexpr std::size_t kEncryptionHeader = ENCRYPTION_HEADER_SIZE;
std::uint8_t check_byte(std::uint16_t flags, std::uint32_t crc, std::uint16_t dos_time);
// The header (random bytes, then the check byte) and the payload, encrypted
// with `password`.
Bytes encrypt_payload(const Bytes& payload, const std::string& password, std::uint8_t check,
                      const std::uint8_t (&random)[kEncryptionHeader - 1]);
// Bytes from the operating system's random source; throws Error when it
// cannot give them (never falls back to a guessable value).
void random_bytes(std::uint8_t* out, std::size_t n);

}  // namespace mksfx
