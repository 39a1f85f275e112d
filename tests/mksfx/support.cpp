// Test helpers: see support.hpp.
#include "support.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace mksfx_test {

namespace fs = std::filesystem;

// Builds the fake PE stub that the mksfx tests feed to the library, and supplies reference checks
// kept apart from the library's code: a little-endian reader, a PE checksum, a bitwise CRC-32, a
// raw-deflate inflater and a zip reader that walks the end record, central directory and local
// headers. Tests turn FakePe options into a stub with make_fake_pe, run the code under test, and
// read the results back through le, read_entries and contents. TempDir and the file helpers handle
// scratch files, and corpus_dir finds an optional archive collection. set writes the low `size`
// bytes of v little-endian through at(), so a write past the end throws instead of growing the
// buffer.
static void set(Bytes& b, std::size_t at, std::uint64_t v, int size) {
  for (int i = 0; i < size; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

// Reads from the last byte down, so the byte at `at` ends up lowest: bytes 34 12 give 0x1234. size
// is at most 4, and reads past the end throw from at().
std::uint32_t le(const Bytes& b, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | b.at(at + i);
  return v;
}

// MZ header, PE headers at 0x80, a .text section at file 0x400 / VA 0x1000
// and a .data section at file 0x800 / VA 0x2000 holding the parameter block.
Bytes make_fake_pe(const FakePe& shape) {
  // 0xA00 zero bytes plus any trailing bytes. The trailing bytes start exactly where .data's raw
  // data ends, at 0x800 + 0x200.
  Bytes b(kFakeFileSize + shape.trailing_bytes, 0);
  b[0] = 'M';
  b[1] = 'Z';
  set(b, 0x3C, kFakePeOffset, 4);
  std::memcpy(&b[kFakePeOffset], "PE\0\0", 4);
  const std::size_t coff = kFakePeOffset + 4;
  // 224 or 240 bytes: in PE32+ the data directories start later because the image base and the
  // stack and heap sizes are 64-bit.
  const std::uint16_t opt_size = shape.pe32plus ? 240 : 224;
  set(b, coff, shape.pe32plus ? 0x8664 : 0x14C, 2);
  set(b, coff + 2, 2, 2);          // NumberOfSections
  set(b, coff + 4, 0x5A5A5A5A, 4);  // TimeDateStamp: any value must survive
  set(b, coff + 16, opt_size, 2);
  set(b, coff + 18, 0x0102, 2);

  // The optional header starts with its magic: 0x10B for PE32, 0x20B for PE32+.
  const std::size_t opt = kFakePeOffset + 24;
  set(b, opt, shape.pe32plus ? 0x20B : 0x10B, 2);
  set(b, opt + 16, kFakeEntryPoint, 4);
  set(b, opt + 32, 0x1000, 4);  // SectionAlignment
  set(b, opt + 36, 0x200, 4);   // FileAlignment
  set(b, opt + 56, 0x3000, 4);  // SizeOfImage
  set(b, opt + 60, shape.size_of_headers, 4);
  set(b, opt + 64, 0xDEADBEEF, 4);  // a stale CheckSum
  set(b, opt + 68, 2, 2);           // Subsystem: GUI
  set(b, opt + (shape.pe32plus ? 108 : 92), 16, 4);  // NumberOfRvaAndSizes

  const std::size_t sections = opt + opt_size;
  // Writes header i: name, VirtualSize at 8, VirtualAddress at 12, SizeOfRawData at 16,
  // PointerToRawData at 20 and Characteristics at 36; all other fields stay zero.
  auto section = [&](std::size_t i, const char* name, std::uint32_t vsize, std::uint32_t va,
                     std::uint32_t raw_size, std::uint32_t raw_at, std::uint32_t flags) {
    const std::size_t at = sections + i * 40;
    std::memcpy(&b[at], name, std::strlen(name));
    set(b, at + 8, vsize, 4);
    set(b, at + 12, va, 4);
    set(b, at + 16, raw_size, 4);
    set(b, at + 20, raw_at, 4);
    set(b, at + 36, flags, 4);
  };
  section(0, ".text", 0x300, 0x1000, 0x400, 0x400, 0x60000020);
  // .data has a VirtualSize of 0x123. With block_in_section false its raw size is only 8 and ends
  // at 0x808, so the block at kFakeBlockOffset (0x810) lies outside the section's raw data.
  section(1, ".data", kFakeSectionEnd - 0x2000, 0x2000, shape.block_in_section ? 0x200 : 0x8, 0x800,
          0xC0000040);

  const std::uint8_t sig[8] = {0x4B, 0x52, 0x56, 0x01, 0x73, 0x66, 0x78, 0x02};
  // The copies go at kFakeBlockOffset and every 0x80 bytes after it.
  for (int i = 0; i < shape.signature_copies; ++i)
    std::memcpy(&b[kFakeBlockOffset + 0x80 * i], sig, sizeof sig);
  // Fills .text up to its 0x300 virtual size with a varying pattern.
  for (std::size_t i = 0x400; i < 0x700; ++i) b[i] = static_cast<std::uint8_t>(i * 7);  // "code"
  for (std::size_t i = 0; i < shape.trailing_bytes; ++i) b[kFakeFileSize + i] = 0xEE;
  return b;
}

// Zeroes the 4-byte field (clipped at the end of the image) and pads the copy to a multiple of 4.
// It then adds 32-bit words with the carry wrapped back in, folds the total to 16 bits and adds
// the unpadded length.
std::uint32_t reference_pe_checksum(const Bytes& image, std::size_t checksum_at) {
  Bytes copy = image;
  for (std::size_t i = checksum_at; i < checksum_at + 4 && i < copy.size(); ++i) copy[i] = 0;
  while (copy.size() % 4 != 0) copy.push_back(0);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < copy.size(); i += 4) {
    total += le(copy, i, 4);
    // The end-around carry keeps the total a 32-bit ones' complement sum.
    if (total > 0xFFFFFFFFull) total = (total & 0xFFFFFFFFull) + (total >> 32);
  }
  // Three folds reduce any 32-bit total: 0xFFFFFFFF becomes 0x1FFFE, then 0xFFFF, and the last
  // fold changes nothing.
  total = (total & 0xFFFF) + (total >> 16);
  total = (total & 0xFFFF) + (total >> 16);
  total = (total & 0xFFFF) + (total >> 16);
  return static_cast<std::uint32_t>(total + image.size());
}

std::uint32_t reference_crc32(const std::uint8_t* data, std::size_t n) {
  // Starts from all ones; the result is inverted at the end.
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

Bytes inflate_raw(const Bytes& compressed, std::size_t expected_size) {
  z_stream z{};
  // Negative window bits select raw deflate, with no zlib header or trailer.
  if (inflateInit2(&z, -15) != Z_OK) throw std::runtime_error("inflateInit2");
  // One spare byte means a stream longer than expected comes back longer or fails, instead of
  // being cut to the expected size.
  Bytes out(expected_size + 1);
  z.next_in = const_cast<Bytef*>(compressed.data());
  z.avail_in = static_cast<uInt>(compressed.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  // The stream state is freed before the status check can throw.
  inflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("inflate failed");
  return out;
}

std::vector<ZipEntryView> read_entries(const Bytes& file, std::size_t end_record) {
  // End record: entry count at 10, directory size at 12, directory offset at 16.
  if (le(file, end_record, 4) != 0x06054b50) throw std::runtime_error("no end record");
  const std::size_t count = le(file, end_record + 10, 2);
  std::size_t at = le(file, end_record + 16, 4);
  // The central directory must end exactly where the end record begins.
  if (at + le(file, end_record + 12, 4) != end_record)
    throw std::runtime_error("central directory does not end at the end record");
  std::vector<ZipEntryView> entries;
  // Each central header is 46 fixed bytes followed by the name, extra and comment fields; the
  // comment is skipped.
  for (std::size_t i = 0; i < count; ++i) {
    if (le(file, at, 4) != 0x02014b50) throw std::runtime_error("no central header");
    ZipEntryView e{};
    e.version_made_by = le(file, at + 4, 2);
    e.version_needed = le(file, at + 6, 2);
    e.flags = le(file, at + 8, 2);
    e.method = le(file, at + 10, 2);
    e.time = le(file, at + 12, 2);
    e.date = le(file, at + 14, 2);
    e.crc = le(file, at + 16, 4);
    e.compressed = le(file, at + 20, 4);
    e.uncompressed = le(file, at + 24, 4);
    const std::size_t name = le(file, at + 28, 2), extra = le(file, at + 30, 2),
                      comment = le(file, at + 32, 2);
    e.external_attributes = le(file, at + 38, 4);
    e.local_offset = le(file, at + 42, 4);
    e.name.assign(file.begin() + at + 46, file.begin() + at + 46 + name);
    e.central_extra.assign(file.begin() + at + 46 + name, file.begin() + at + 46 + name + extra);
    at += 46 + name + extra + comment;

    const std::size_t lo = e.local_offset;
    // Local header: 30 fixed bytes, name length at 26 and extra length at 28, then the data. The
    // data's length comes from the central header's compressed size.
    if (le(file, lo, 4) != 0x04034b50) throw std::runtime_error("no local header for " + e.name);
    e.local_version = le(file, lo + 4, 2);
    e.local_flags = le(file, lo + 6, 2);
    e.local_crc = le(file, lo + 14, 4);
    e.local_compressed = le(file, lo + 18, 4);
    e.local_uncompressed = le(file, lo + 22, 4);
    e.local_extra_size = le(file, lo + 28, 2);
    const std::size_t data = lo + 30 + le(file, lo + 26, 2) + e.local_extra_size;
    e.local_extra.assign(file.begin() + data - e.local_extra_size, file.begin() + data);
    // Data reaching past the end of the file is refused here.
    if (data + e.compressed > file.size()) throw std::runtime_error("data past the end");
    e.data.assign(file.begin() + data, file.begin() + data + e.compressed);
    entries.push_back(e);
  }
  return entries;
}

Bytes contents(const ZipEntryView& e) {
  // Method 8 is deflate; any other method is returned as stored.
  return e.method == 8 ? inflate_raw(e.data, e.uncompressed) : e.data;
}

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX in place and creates the folder.
  std::string pattern = (fs::temp_directory_path() / "mksfx-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path, ec);
}

void write_bytes(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // The stream state reflects both a failed open and a failed write.
  if (!out) throw std::runtime_error("cannot write " + path);
}

void write_text(const std::string& path, const std::string& text) {
  write_bytes(path, Bytes(text.begin(), text.end()));
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename().string());
  // Names are sorted so tests can compare against a fixed list whatever order the directory
  // yields.
  std::sort(names.begin(), names.end());
  return names;
}

std::string corpus_dir() {
  const char* env = std::getenv("OSTREL_ZIP_CORPUS");
  // The environment variable overrides the built-in path; a path that is not a folder gives an
  // empty string.
  const std::string dir = env ? env : MKSFX_CORPUS_DIR;
  return fs::is_directory(dir) ? dir : std::string();
}

}  // namespace mksfx_test
