// Reading a stub's PE headers and appending the payload section to a copy of
// it. Handles PE32 (i686 stub) and PE32+ (x86-64 stub). This is not a general
// PE editor: it only ever adds one section at the end of the image and never
// moves anything that is already there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bytes.hpp"

namespace mksfx {

struct PeSection {
  std::uint32_t virtual_size;
  std::uint32_t virtual_address;
  std::uint32_t raw_size;
  std::uint32_t raw_offset;
};

struct PeInfo {
  std::size_t pe_offset;        // e_lfanew: where "PE\0\0" is
  std::size_t optional_offset;  // e_lfanew + 24
  std::size_t section_table;    // first section header
  bool pe32plus;
  std::uint32_t entry_point;
  std::uint32_t section_alignment;
  std::uint32_t file_alignment;
  std::uint32_t size_of_headers;
  std::vector<PeSection> sections;
};

// The name of the payload section: all eight bytes used, no terminator.
constexpr char kPayloadSectionName[8] = {'_', 'o', 's', 't', 'r', 'e', 'l', '_'};
constexpr std::uint32_t kPayloadCharacteristics = 0xE2000040;
constexpr std::size_t kSectionHeaderSize = 40;

// Validates the headers of a stub file and refuses, with Error, anything
// mksfx could not extend safely: not a PE image, truncated, already carrying
// a payload section, signed, or without room for one more section header.
PeInfo parse_pe(const Bytes& stub);

// File offset of the CheckSum field.
std::size_t checksum_field(const PeInfo& pe);

// Records the payload section in the image's headers. The payload's raw data
// (raw_size bytes at raw_offset, zero-padded) must already be in `image`; the
// loader maps its first mapped_size bytes (not zero: zero would mean all of
// it). Leaves the CheckSum field alone.
void add_payload_section(Bytes& image, const PeInfo& pe, std::uint32_t raw_offset,
                         std::uint32_t mapped_size, std::uint32_t raw_size);

// The PE image checksum of `image`, reading the CheckSum field at
// `checksum_at` as zero.
std::uint32_t pe_checksum(const Bytes& image, std::size_t checksum_at);

}  // namespace mksfx
