// Output sinks: see sink.hpp.
#include "sink.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mksfx {

namespace {

// Writes output either to a memory buffer or to a temporary file beside the target path, which
// commit_output renames over the path and abandon_output deletes. While writing, the sink keeps
// its size and a running sum of the file's little-endian 16-bit words, so pe_checksum_from_sum can
// give the PE checksum without reading anything back. Rewrites of earlier bytes adjust that sum by
// the difference, and marks let a caller rewind both size and sum. Calls go open_output (or
// memory_sink), then appends and rewrites, then commit_output or abandon_output.
[[noreturn]] void write_failed(const Sink& sink, int error) {
  throw Error("cannot write " + sink.path + ": " + std::strerror(error));
}

// A memory buffer grows, zero-filled, to fit. pwrite is repeated over short writes and retried on
// EINTR; a write of zero bytes sets no errno, so it is reported as ENOSPC.
void write_at(Sink& sink, std::uint64_t at, const std::uint8_t* p, std::size_t n) {
  if (sink.memory) {
    if (sink.memory->size() < at + n) sink.memory->resize(at + n);
    std::memcpy(sink.memory->data() + at, p, n);
    return;
  }
  while (n > 0) {
    const ssize_t done = pwrite(sink.fd, p, n, static_cast<off_t>(at));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) write_failed(sink, done < 0 ? errno : ENOSPC);
    p += done, at += static_cast<std::uint64_t>(done), n -= static_cast<std::size_t>(done);
  }
}

}  // namespace

// A byte at an even file offset is a word's low byte and one at an odd offset its high byte; `at`
// is the file offset of data[0]. Carries are not folded here. Example: bytes 01 02 give 0x0201 at
// offset 0, but 0x0102 at offset 1.
std::uint64_t word_sum_of(const std::uint8_t* data, std::size_t n, std::uint64_t at) {
  std::uint64_t even = 0, odd = 0;
  std::size_t i = 0;
  if (n > 0 && (at & 1)) odd += data[i++];
  for (; i + 1 < n; i += 2) {
    even += data[i];
    odd += data[i + 1];
  }
  if (i < n) even += data[i];
  return even + (odd << 8);
}

std::uint32_t pe_checksum_from_sum(std::uint64_t word_sum, std::uint64_t file_size) {
  // Adding words with the carry folded back after each one leaves 0 for an
  // all-zero file and otherwise the total's residue modulo 0xFFFF, written
  // from 1 to 0xFFFF; that depends only on the total.
  const std::uint64_t folded = word_sum == 0 ? 0 : (word_sum - 1) % 0xFFFF + 1;
  return static_cast<std::uint32_t>(folded + file_size);
}

Sink memory_sink(Bytes& buffer) {
  Sink sink;
  sink.memory = &buffer;
  // The sink points at `buffer`, which must outlive it, and the buffer starts empty.
  sink.path = "memory";
  buffer.clear();
  return sink;
}

Sink open_output(const std::string& path) {
  Sink sink;
  sink.path = path;
  // The temporary file sits in the same directory as the target, so that rename can replace the
  // target.
  sink.temp = path + ".XXXXXX";
  sink.fd = mkstemp(sink.temp.data());
  if (sink.fd < 0) {
    sink.temp.clear();
    throw Error("cannot write " + path + ": " + std::strerror(errno));
  }
  // mkstemp makes the file private; give it the modes a new file would get.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(sink.fd, 0666 & ~mask);
  return sink;
}

void commit_output(Sink& sink) {
  int error = 0;
  // A close error can report a write that failed late, so it is checked before rename; on failure
  // the temporary file is removed and the path is left untouched.
  if (close(sink.fd) != 0) error = errno;
  sink.fd = -1;
  if (error == 0 && rename(sink.temp.c_str(), sink.path.c_str()) != 0) error = errno;
  if (error != 0) {
    abandon_output(sink);
    write_failed(sink, error);
  }
  // Once renamed, a later abandon_output must not unlink anything.
  sink.temp.clear();
}

// Calling it again does nothing once fd is -1 and temp is empty.
void abandon_output(Sink& sink) {
  if (sink.fd >= 0) close(sink.fd);
  sink.fd = -1;
  if (!sink.temp.empty()) unlink(sink.temp.c_str());
  sink.temp.clear();
}

void sink_append(Sink& sink, const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  write_at(sink, sink.size, p, n);
  // The sum uses the offset before size grows.
  sink.word_sum += word_sum_of(p, n, sink.size);
  sink.size += n;
}

void sink_append_zeros(Sink& sink, std::uint64_t n) {
  // Zeros go through sink_append in chunks, so size advances while the sum is unchanged.
  static const std::uint8_t zeros[4096] = {};
  while (n > 0) {
    const std::size_t k = n < sizeof zeros ? static_cast<std::size_t>(n) : sizeof zeros;
    sink_append(sink, zeros, k);
    n -= k;
  }
}

// Only a same-length overwrite of bytes already written is allowed. The caller passes the old
// bytes so the sum can be corrected without reading them back.
void sink_rewrite(Sink& sink, std::uint64_t at, const Bytes& old_bytes, const Bytes& new_bytes) {
  if (old_bytes.size() != new_bytes.size() || at + new_bytes.size() > sink.size)
    throw Error("internal error: a rewrite outside what was written");
  write_at(sink, at, new_bytes.data(), new_bytes.size());
  sink.word_sum += word_sum_of(new_bytes.data(), new_bytes.size(), at);
  // Unsigned arithmetic: adding the new sum and then subtracting the old one gives the right total
  // even if the value wraps in between.
  sink.word_sum -= word_sum_of(old_bytes.data(), old_bytes.size(), at);
}

SinkMark sink_mark(const Sink& sink) { return {sink.size, sink.word_sum}; }

// Truncates the file or buffer to the mark and restores the sum the mark recorded.
void sink_rewind(Sink& sink, const SinkMark& mark) {
  if (sink.memory) {
    sink.memory->resize(mark.size);
  } else if (ftruncate(sink.fd, static_cast<off_t>(mark.size)) != 0) {
    write_failed(sink, errno);
  }
  sink.size = mark.size;
  sink.word_sum = mark.word_sum;
}

void check_replaceable(const std::string& path) {
  struct stat st{};
  // A path that does not exist passes, since a new file will be made there.
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    throw Error(path + " is there and is not a file (a folder, a device or a FIFO): mksfx "
                "replaces only a file");
}

void write_output(const std::string& path, const Bytes& data) {
  // The target is replaced only by the rename inside commit_output, after all the data is written.
  check_replaceable(path);
  Sink sink = open_output(path);
  OutputGuard guard(sink);
  sink_append(sink, data.data(), data.size());
  commit_output(sink);
}

}  // namespace mksfx
