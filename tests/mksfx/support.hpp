// Test helpers for mksfx: a small fake stub built in memory, and reference
// versions of the checksums written independently of the code under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bytes.hpp"

namespace mksfx_test {

using mksfx::Bytes;

struct FakePe {
  bool pe32plus = false;
  std::uint32_t size_of_headers = 0x400;
  int signature_copies = 1;   // copies of the parameter block signature
  bool block_in_section = true;
  std::size_t trailing_bytes = 0;  // file data after the last section
};

// Layout of the fake stub (offsets used by the tests).
constexpr std::size_t kFakePeOffset = 0x80;
constexpr std::uint32_t kFakeEntryPoint = 0x1234;
constexpr std::uint32_t kFakeSectionEnd = 0x2123;  // VA + VirtualSize of .data
constexpr std::size_t kFakeBlockOffset = 0x810;
constexpr std::size_t kFakeFileSize = 0xA00;

Bytes make_fake_pe(const FakePe& shape = {});

// Reads a little-endian field without the library's helpers.
std::uint32_t le(const Bytes& b, std::size_t at, int size);

// PE checksum summed a different way from the library: 32-bit words into a
// 64-bit total, folded down at the end.
std::uint32_t reference_pe_checksum(const Bytes& image, std::size_t checksum_at);

// Bit-at-a-time CRC-32 (reflected, polynomial 0xEDB88320).
std::uint32_t reference_crc32(const std::uint8_t* data, std::size_t n);

// One entry of a finished archive as a reader sees it, read by offsets
// counted from the start of `file` (the image).
struct ZipEntryView {
  std::string name;
  std::uint32_t version_made_by, version_needed, flags, method, time, date;
  std::uint32_t crc, compressed, uncompressed, external_attributes, local_offset;
  std::uint32_t local_version, local_flags, local_crc, local_compressed, local_uncompressed;
  std::uint32_t local_extra_size;
  Bytes local_extra, central_extra;
  Bytes data;  // as stored
};

// The end record at `end_record`, then every central entry and its local
// header; throws std::runtime_error when a record is not where it should be.
std::vector<ZipEntryView> read_entries(const Bytes& file, std::size_t end_record);

// Stored or inflated contents of an entry.
Bytes contents(const ZipEntryView& e);

Bytes inflate_raw(const Bytes& compressed, std::size_t expected_size);

// A scratch folder removed with everything in it at the end of the test.
struct TempDir {
  TempDir();
  ~TempDir();
  std::string path;
  std::string file(const std::string& name) const { return path + "/" + name; }
};

void write_bytes(const std::string& path, const Bytes& data);
void write_text(const std::string& path, const std::string& text);
std::vector<std::string> list_dir(const std::string& path);

// The shared collection of archives written by other tools; empty when it
// is not there.
std::string corpus_dir();

}  // namespace mksfx_test
