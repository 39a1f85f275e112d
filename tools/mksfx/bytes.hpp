// Byte-level helpers shared by every part of mksfx: little-endian access to
// a byte buffer, alignment, CRC-32 and the one error type the tool reports.
// Nothing here knows about PE images or ZIP records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace mksfx {

using Bytes = std::vector<std::uint8_t>;

// Every refusal is one of these; the command prints what() after "mksfx: ".
struct Error : std::runtime_error {
  explicit Error(const std::string& what) : std::runtime_error(what) {}
};

// The readers check bounds and throw Error(context + " is truncated") rather
// than read past the end: the buffers hold untrusted stubs and archives.
std::uint16_t get16(const Bytes& b, std::size_t at);
std::uint32_t get32(const Bytes& b, std::size_t at);
void put16(Bytes& b, std::size_t at, std::uint16_t v);
void put32(Bytes& b, std::size_t at, std::uint32_t v);
void append16(Bytes& b, std::uint16_t v);
void append32(Bytes& b, std::uint32_t v);
void append_bytes(Bytes& b, const void* data, std::size_t n);

// True when [at, at + n) lies inside a buffer of the given size, without the
// sum overflowing.
bool in_range(std::size_t size, std::uint64_t at, std::uint64_t n);

std::uint64_t align_up(std::uint64_t v, std::uint64_t alignment);

// The ZIP CRC-32 (zlib's crc32).
std::uint32_t crc32_of(const std::uint8_t* data, std::size_t n);

Bytes read_file(const std::string& path);

}  // namespace mksfx
