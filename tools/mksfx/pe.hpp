// Reading a stub's PE headers, appending the payload section to a copy of it,
// and swapping its resource section for a rebuilt one. Handles PE32 (i686
// stub) and PE32+ (x86-64 stub). This is not a general PE editor: it adds one
// section at the end of the image, and rewrites the resource section only
// where nothing but the base relocations follows it (those move along, since
// no code or data refers to them by address); nothing else ever moves.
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
  std::size_t directories;        // file offset of the first data directory entry
  std::uint32_t directory_count;  // NumberOfRvaAndSizes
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

// The stub's resource section: its index in the section table and its raw
// bytes, which the resource directory's RVAs count from `virtual_address`.
struct ResourceSection {
  std::size_t index;
  std::uint32_t virtual_address;
  Bytes bytes;
};

// Finds the section the resource directory starts; refuses, with Error, a
// stub without one, or one whose resource section could not be rebuilt in
// place: the directory not at its section's start, or a section other than
// the base relocations after it.
ResourceSection find_resource_section(const Bytes& stub, const PeInfo& pe);

// A copy of `stub` whose resource section holds `resources` (built for the
// section's unchanged virtual address), the base relocations after it moved
// along in the file and in memory, and the headers following: section sizes,
// the two data directory entries, SizeOfInitializedData and SizeOfImage.
// Leaves the CheckSum field alone.
Bytes replace_resource_section(const Bytes& stub, const PeInfo& pe, const Bytes& resources);

// The PE image checksum of `image`, reading the CheckSum field at
// `checksum_at` as zero.
std::uint32_t pe_checksum(const Bytes& image, std::size_t checksum_at);

}  // namespace mksfx
