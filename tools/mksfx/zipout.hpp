// Writing the ZIP archive that goes into the payload section, either from
// entries gathered by mksfx itself or from the records of an existing
// archive (zipin.hpp). No ZIP64, one disk; only stored and deflated
// entries, optionally with the traditional ZIP encryption.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bytes.hpp"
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

// An archive before its position in the image is known: local records in
// file order, central headers in directory order. Central local-offset
// fields are filled in by lay_out_archive.
struct ArchiveParts {
  struct Central {
    Bytes bytes;
    std::size_t local;  // index into locals
  };
  std::vector<Bytes> locals;  // header, name, extra, data and any data descriptor
  std::vector<Central> centrals;
  Bytes comment;
  std::uint64_t total_size = 0;  // sum of uncompressed sizes
  bool encrypted = false;        // some entry needs the password
};

struct LaidOutArchive {
  Bytes bytes;
  std::size_t end_record;  // offset of the end record inside bytes
};

// Serialises the archive as it will sit at file offset `base` of the image:
// every offset it holds counts from the start of the image file.
LaidOutArchive lay_out_archive(const ArchiveParts& parts, std::uint32_t base);

// Lengthens the end record's comment by `extra` bytes that the caller has
// appended (zeros), when the comment length field can hold the sum. Returns
// false, leaving the archive unchanged, when it cannot.
bool extend_comment(Bytes& archive, std::size_t end_record, std::size_t extra);

// One file or folder to add, with its DOS time stamp.
struct Entry {
  std::string name;  // "/" separators; folders end in "/"
  bool folder = false;
  Bytes data;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
};

// Compresses the entries (raw deflate at `level`, 0 = store all; an entry that
// does not shrink is stored) in the order given. With a password, every file
// entry is encrypted with the traditional ZIP cipher.
ArchiveParts build_archive(const std::vector<Entry>& entries, int level,
                           const std::string& password = "");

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
