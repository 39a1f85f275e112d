// Byte-level helpers: see bytes.hpp.
#include "bytes.hpp"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace mksfx {

// Compares n with the room left after at instead of adding at and n, so neither can wrap around.
// An empty span at the very end is in range. Example: size 10, at 8, n 2 is true; at 8, n 3 is
// false; at 11, n 0 is false.
bool in_range(std::size_t size, std::uint64_t at, std::uint64_t n) {
  return at <= size && n <= size - at;
}

static void check_range(const Bytes& b, std::size_t at, std::size_t n) {
  if (!in_range(b.size(), at, n)) throw Error("read past the end of a buffer");
}

// Little-endian: the byte at `at` is the low byte, so bytes 34 12 read as 0x1234.
std::uint16_t get16(const Bytes& b, std::size_t at) {
  check_range(b, at, 2);
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t get32(const Bytes& b, std::size_t at) {
  check_range(b, at, 4);
  // Each byte is widened to uint32_t before its shift, so the top byte's shift by 24 stays
  // unsigned. Bytes 78 56 34 12 read as 0x12345678.
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  // Writes over two bytes that already exist and never grows the buffer; append16 is the form that
  // grows it.
  check_range(b, at, 2);
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  check_range(b, at, 4);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void append16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void append32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void append_bytes(Bytes& b, const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  b.insert(b.end(), p, p + n);
}

// Rounds v up to the next multiple of alignment: 5 with 4 gives 8, and 8 stays 8. alignment must
// not be zero, and v + alignment - 1 must fit in 64 bits.
std::uint64_t align_up(std::uint64_t v, std::uint64_t alignment) {
  return (v + alignment - 1) / alignment * alignment;
}

std::uint32_t crc32_of(const std::uint8_t* data, std::size_t n) {
  // zlib takes a uInt length; feed large buffers in pieces.
  uLong crc = crc32(0L, Z_NULL, 0);
  while (n > 0) {
    // Pieces of at most 1 GiB fit zlib's uInt length. The running crc carries over from piece to
    // piece, so the result equals a single pass over the whole buffer.
    const uInt chunk = n > (1u << 30) ? (1u << 30) : static_cast<uInt>(n);
    crc = crc32(crc, data, chunk);
    data += chunk;
    n -= chunk;
  }
  return static_cast<std::uint32_t>(crc);
}

Bytes read_file(const std::string& path) {
  // Reads until read returns 0, 64 KiB at a time. An interrupted read is retried; any other
  // failure closes the descriptor and throws, with errno saved first because close may change it.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error("cannot read " + path + ": " + std::strerror(errno));
  Bytes data;
  std::uint8_t chunk[65536];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      close(fd);
      throw Error("cannot read " + path + ": " + std::strerror(saved));
    }
    data.insert(data.end(), chunk, chunk + got);
  }
  close(fd);
  return data;
}

}  // namespace mksfx
