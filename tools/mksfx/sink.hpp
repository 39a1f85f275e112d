// Where an image or archive is written: a file written front to back (the
// output, through a temporary file beside it), or a buffer in memory (tests,
// spanned sets). Bytes already written may be rewritten in place, which is how
// a local header gets the CRC and sizes of data that followed it, and the
// writing may go back to a mark, dropping what came after it.
//
// The sink keeps the raw word sum of the PE checksum over what it holds, so
// an image of any size is checksummed without being read back. Knows nothing
// of what the bytes mean. A whole file made in memory (a disk of a spanned
// set) is written the same way, in place or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bytes.hpp"

namespace mksfx {

struct Sink {
  int fd = -1;               // the temporary file, or
  Bytes* memory = nullptr;   // the buffer written to
  std::string path;          // the output's name, for messages
  std::string temp;          // the temporary file's name
  std::uint64_t size = 0;    // bytes held: where the next append goes
  // Each byte at an even offset counted as such, each byte at an odd offset
  // times 256: the sum of the little-endian 16-bit words.
  std::uint64_t word_sum = 0;
};

struct SinkMark {
  std::uint64_t size;
  std::uint64_t word_sum;
};

Sink memory_sink(Bytes& buffer);

// A temporary file beside `path`, with the modes a new file would get.
Sink open_output(const std::string& path);
// Renames the temporary file to `path`: the output is then complete.
void commit_output(Sink& sink);
// Removes the temporary file (after a failure); never throws.
void abandon_output(Sink& sink);

// Abandons the sink's file when a failure leaves its scope before commit.
struct OutputGuard {
  explicit OutputGuard(Sink& s) : sink(s) {}
  ~OutputGuard() { abandon_output(sink); }
  Sink& sink;
};

void sink_append(Sink& sink, const void* data, std::size_t n);
void sink_append_zeros(Sink& sink, std::uint64_t n);
// Overwrites the bytes at `at`, which were `old_bytes`, with `new_bytes`
// (the same length).
void sink_rewrite(Sink& sink, std::uint64_t at, const Bytes& old_bytes, const Bytes& new_bytes);
SinkMark sink_mark(const Sink& sink);
void sink_rewind(Sink& sink, const SinkMark& mark);

// The word sum of `n` bytes that sit at offset `at` of a file.
std::uint64_t word_sum_of(const std::uint8_t* data, std::size_t n, std::uint64_t at);

// Throws Error when `path` is there and is not a regular file: a rename
// would replace a folder, a device or a FIFO.
void check_replaceable(const std::string& path);

// Writes to a temporary file beside `path` and renames it into place, so
// that `path` is either the complete image or left alone.
void write_output(const std::string& path, const Bytes& data);

// The PE checksum of a file of `file_size` bytes whose words sum to
// `word_sum` (the CheckSum field counted as zero): the sum with its carries
// folded back in, plus the length.
std::uint32_t pe_checksum_from_sum(std::uint64_t word_sum, std::uint64_t file_size);

}  // namespace mksfx
