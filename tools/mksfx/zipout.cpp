// Writing the archive: see zipout.hpp.
#include "zipout.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "codec/crc32.h"
#include "codec/zipcrypt.h"

namespace mksfx {

namespace {

constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
// Version 2.0, host 0 (MS-DOS): the external attributes are DOS attributes.
constexpr std::uint16_t kVersionMadeBy = 20;
constexpr std::uint32_t kDosFolder = 0x10;
constexpr std::uint32_t kDosArchive = 0x20;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagDescriptor = 0x0008;

constexpr std::size_t kPiece = 256 * 1024;

std::uint32_t crc_update(std::uint32_t crc, const std::uint8_t* data, std::size_t n) {
  return static_cast<std::uint32_t>(crc32(crc, data, static_cast<uInt>(n)));
}

void check_entry(const Entry& e) {
  if (e.name.empty()) throw Error("an entry has an empty name");
  if (e.name.size() > kMaxName)
    throw Error("entry name is " + std::to_string(e.name.size()) + " bytes long; at most " +
                std::to_string(kMaxName) + " are allowed: " + e.name.substr(0, 60) + "...");
  if (entry_size(e) >= 0xFFFFFFFFull) throw Error(e.name + " is 4 GiB or more");
}

std::size_t extra_size(const Entry& e) {
  return (e.utc_time ? kTimestampFieldSize : 0) +
         (e.unicode_name.empty() ? 0 : 4 + 5 + e.unicode_name.size());
}

// An entry's contents, read a piece at a time from its file or its buffer.
struct Source {
  const Entry* entry;
  int fd = -1;
  std::uint64_t done = 0;
};

void open_source(Source& src) {
  src.done = 0;
  if (src.entry->path.empty()) return;
  src.fd = open(src.entry->path.c_str(), O_RDONLY | O_CLOEXEC);
  if (src.fd < 0) throw Error("cannot read " + src.entry->path + ": " + std::strerror(errno));
}

void close_source(Source& src) {
  if (src.fd >= 0) close(src.fd);
  src.fd = -1;
}

[[noreturn]] void changed(const Entry& e) {
  throw Error(e.path + " changed while it was being read: its size is no longer " +
              std::to_string(e.size) + " bytes");
}

// Up to `room` bytes; 0 at the end. A file that ends before its gathered
// size, or goes on past it, has changed under us.
std::size_t read_source(Source& src, std::uint8_t* out, std::size_t room) {
  const Entry& e = *src.entry;
  if (e.path.empty()) {
    const std::size_t n = std::min<std::uint64_t>(room, e.data.size() - src.done);
    std::memcpy(out, e.data.data() + src.done, n);
    src.done += n;
    return n;
  }
  for (;;) {
    const ssize_t got = read(src.fd, out, room);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Error("cannot read " + e.path + ": " + std::strerror(errno));
    src.done += static_cast<std::uint64_t>(got);
    if (src.done > e.size || (got == 0 && src.done != e.size)) changed(e);
    return static_cast<std::size_t>(got);
  }
}

// Closes the source however the entry's writing ends.
struct SourceGuard {
  explicit SourceGuard(Source& s) : src(s) {}
  ~SourceGuard() { close_source(src); }
  Source& src;
};

// The CRC of all of the entry's contents: read ahead when the encryption
// header, which holds its high byte, has to precede the data.
std::uint32_t crc_of_source(Source& src, Bytes& buffer) {
  open_source(src);
  std::uint32_t crc = 0;
  while (const std::size_t n = read_source(src, buffer.data(), buffer.size()))
    crc = crc_update(crc, buffer.data(), n);
  close_source(src);
  return crc;
}

// What a written entry came to.
struct Encoded {
  std::uint16_t method = kMethodStored;
  std::uint16_t flags = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;  // the data as stored, the encryption header included
};

// Raw deflate (no zlib header), which is what method 8 holds.
struct Deflater {
  z_stream z{};
  bool open = false;
  ~Deflater() {
    if (open) deflateEnd(&z);
  }
};

// Appends `n` bytes of entry data, encrypted when the cipher is keyed.
// The cipher steps its keys through the engine's CRC table.
void make_cipher_table() {
  static const bool made = (MakeCrcTable(), true);
  (void)made;
}

// Encryption is the reader's step run the other way: the key stream byte
// is XORed in and the keys advance with the plain byte.
void encrypt_in_place(std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t plain = p[i];
    p[i] = static_cast<std::uint8_t>(plain ^ DecryptByte());
    UpdateKeys(plain);
  }
}

void append_data(Sink& sink, std::uint8_t* p, std::size_t n, bool encrypt, Encoded& enc) {
  if (encrypt) encrypt_in_place(p, n);
  sink_append(sink, p, n);
  enc.compressed += n;
}

void deflate_out(Sink& sink, Deflater& d, int flush, Bytes& out, bool encrypt, Encoded& enc) {
  do {
    d.z.next_out = out.data();
    d.z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&d.z, flush);
    if (rc == Z_STREAM_ERROR) throw Error("compressor failed");
    append_data(sink, out.data(), out.size() - d.z.avail_out, encrypt, enc);
  } while (d.z.avail_out == 0);
}

// One pass over the contents: CRC, deflate or copy, encrypt, append.
// Returns the CRC.
std::uint32_t write_data(Sink& sink, Source& src, int level, bool encrypt, Encoded& enc,
                         Bytes& in, Bytes& out, Progress* progress) {
  Deflater d;
  if (level > 0) {
    if (deflateInit2(&d.z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw Error("cannot start the compressor");
    d.open = true;
  }
  open_source(src);
  SourceGuard guard(src);
  std::uint32_t crc = 0;
  while (const std::size_t n = read_source(src, in.data(), in.size())) {
    crc = crc_update(crc, in.data(), n);
    if (progress) progress_add(*progress, n);
    if (level == 0) {
      append_data(sink, in.data(), n, encrypt, enc);
      continue;
    }
    d.z.next_in = in.data();
    d.z.avail_in = static_cast<uInt>(n);
    deflate_out(sink, d, Z_NO_FLUSH, out, encrypt, enc);
  }
  if (level > 0) deflate_out(sink, d, Z_FINISH, out, encrypt, enc);
  return crc;
}

// The fields that local and central headers share, from "version needed"
// through the extra field length.
void append_common(Bytes& b, const Entry& e, const Encoded& enc) {
  // Both deflate and the cipher need a reader of version 2.0.
  append16(b, enc.method == kMethodDeflated || (enc.flags & kFlagEncrypted) ? 20 : 10);
  append16(b, enc.flags);
  append16(b, enc.method);
  append16(b, e.dos_time);
  append16(b, e.dos_date);
  append32(b, enc.crc);
  append32(b, static_cast<std::uint32_t>(enc.compressed));
  append32(b, static_cast<std::uint32_t>(entry_size(e)));
  append16(b, static_cast<std::uint16_t>(e.name.size()));
  append16(b, static_cast<std::uint16_t>(extra_size(e)));
}

void append_name_and_extra(Bytes& b, const Entry& e) {
  append_bytes(b, e.name.data(), e.name.size());
  if (e.utc_time) {
    const Bytes field = timestamp_field(*e.utc_time);
    append_bytes(b, field.data(), field.size());
  }
  if (!e.unicode_name.empty()) {
    const Bytes field = unicode_path_field(e.name, e.unicode_name);
    append_bytes(b, field.data(), field.size());
  }
}

Bytes local_header(const Entry& e, const Encoded& enc) {
  Bytes local;
  append32(local, kLocalSig);
  append_common(local, e, enc);
  append_name_and_extra(local, e);
  return local;
}

Bytes central_header(const Entry& e, const Encoded& enc, std::uint64_t local_at) {
  Bytes central;
  append32(central, kCentralSig);
  append16(central, kVersionMadeBy);
  append_common(central, e, enc);
  append16(central, 0);  // comment length
  append16(central, 0);  // disk number start
  append16(central, 0);  // internal attributes
  append32(central, e.folder ? kDosFolder : kDosArchive);
  append32(central, static_cast<std::uint32_t>(local_at));
  append_name_and_extra(central, e);
  return central;
}

// Buffers for the pieces of input and of compressed output, shared by all
// of an archive's entries.
struct Buffers {
  Bytes in = Bytes(kPiece);
  Bytes out = Bytes(kPiece);
};

// Writes the entry's local record at the end of `sink` (which sits at
// `local_at` of the image) and returns its central header. The header goes
// first with the sizes unknown and is rewritten once its data is written;
// compressed data that did not shrink is dropped and the entry stored.
// Empty files and folders are stored with size 0 and CRC 0.
Bytes write_entry(Sink& sink, const ArchiveParts& parts, const Entry& e, std::uint64_t local_at,
                  Buffers& buf, Progress* progress) {
  Encoded enc;
  const bool encrypt = !parts.password.empty() && !e.folder;
  if (encrypt) enc.flags = kFlagEncrypted;
  Source src{&e};
  std::uint32_t known_crc = 0;
  if (encrypt && entry_size(e) > 0) known_crc = crc_of_source(src, buf.in);
  std::uint8_t random[kEncryptionHeader - 1];
  if (encrypt) random_bytes(random, sizeof random);

  const Bytes placeholder = local_header(e, enc);
  sink_append(sink, placeholder.data(), placeholder.size());
  const SinkMark data_start = sink_mark(sink);
  int level = entry_size(e) == 0 ? 0 : parts.level;
  const std::uint64_t progress_at = progress ? progress->done : 0;
  for (;;) {
    enc.method = level > 0 ? kMethodDeflated : kMethodStored;
    enc.compressed = 0;
    if (encrypt) {
      std::uint8_t header[kEncryptionHeader];
      std::memcpy(header, random, sizeof random);
      header[kEncryptionHeader - 1] = check_byte(enc.flags, known_crc, e.dos_time);
      make_cipher_table();
      InitKeys(parts.password.c_str());
      append_data(sink, header, sizeof header, true, enc);
    }
    enc.crc = write_data(sink, src, level, encrypt, enc, buf.in, buf.out, progress);
    if (encrypt) WipeBytes(CipherKeys, sizeof CipherKeys);
    if (encrypt && enc.crc != known_crc) changed(e);
    const std::uint64_t header = encrypt ? kEncryptionHeader : 0;
    if (level == 0 || enc.compressed - header < entry_size(e)) break;
    sink_rewind(sink, data_start);
    if (progress) progress->done = progress_at;
    level = 0;
  }
  sink_rewrite(sink, data_start.size - placeholder.size(), placeholder, local_header(e, enc));
  return central_header(e, enc, local_at);
}

}  // namespace

std::uint8_t check_byte(std::uint16_t flags, std::uint32_t crc, std::uint16_t dos_time) {
  return EncryptionCheckByte((flags & kFlagDescriptor) != 0, crc, dos_time);
}

void random_bytes(std::uint8_t* out, std::size_t n) {
  while (n > 0) {
    const ssize_t got = getrandom(out, n, 0);
    if (got > 0) {
      out += got;
      n -= static_cast<std::size_t>(got);
    } else if (got < 0 && errno == ENOSYS) {
      break;  // an old kernel: the device below
    } else if (got < 0 && errno != EINTR) {
      throw Error("cannot read the system's random source");
    }
  }
  if (n == 0) return;
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  while (fd >= 0 && n > 0) {
    const ssize_t got = read(fd, out, n);
    if (got <= 0 && !(got < 0 && errno == EINTR)) break;
    if (got > 0) out += got, n -= static_cast<std::size_t>(got);
  }
  if (fd >= 0) close(fd);
  if (n > 0) throw Error("cannot read the system's random source");
}

Bytes encrypt_payload(const Bytes& payload, const std::string& password, std::uint8_t check,
                      const std::uint8_t (&random)[kEncryptionHeader - 1]) {
  make_cipher_table();
  InitKeys(password.c_str());
  Bytes out(random, random + sizeof random);
  out.push_back(check);
  out.insert(out.end(), payload.begin(), payload.end());
  encrypt_in_place(out.data(), out.size());
  WipeBytes(CipherKeys, sizeof CipherKeys);
  return out;
}

std::uint64_t entry_size(const Entry& e) { return e.path.empty() ? e.data.size() : e.size; }

std::size_t entry_count(const ArchiveParts& parts) {
  return parts.centrals.size() + parts.entries.size();
}

Bytes unicode_path_field(const std::string& stored_name, const std::string& utf8_name) {
  Bytes field;
  append16(field, kUnicodePathId);
  append16(field, static_cast<std::uint16_t>(5 + utf8_name.size()));
  field.push_back(1);  // version
  append32(field, crc32_of(reinterpret_cast<const std::uint8_t*>(stored_name.data()),
                           stored_name.size()));
  append_bytes(field, utf8_name.data(), utf8_name.size());
  return field;
}

Bytes timestamp_field(std::uint32_t utc_time) {
  Bytes field;
  append16(field, kTimestampId);
  append16(field, 5);
  field.push_back(1);  // the modification time follows
  append32(field, utc_time);
  return field;
}

ArchiveParts build_archive(std::vector<Entry> entries, int level, const std::string& password) {
  if (entries.size() > kMaxEntries)
    throw Error(std::to_string(entries.size()) + " entries: at most " +
                std::to_string(kMaxEntries) + " are allowed");
  ArchiveParts parts;
  for (const Entry& e : entries) {
    check_entry(e);
    parts.total_size += entry_size(e);
    if (!password.empty() && !e.folder) parts.encrypted = true;
  }
  if (parts.total_size > 0xFFFFFFFFull)
    throw Error("the entries come to 4 GiB or more when extracted");
  parts.entries = std::move(entries);
  parts.level = level;
  parts.password = password;
  return parts;
}

std::uint64_t largest_archive_size(const ArchiveParts& parts) {
  std::uint64_t size = kEndFixed + parts.comment.size();
  for (const Bytes& local : parts.locals) size += local.size();
  for (const ArchiveParts::Central& c : parts.centrals) size += c.bytes.size();
  for (const Entry& e : parts.entries) {
    const std::uint64_t name = e.name.size() + extra_size(e);
    const bool encrypt = !parts.password.empty() && !e.folder;
    size += kLocalFixed + kCentralFixed + 2 * name + entry_size(e) + (encrypt ? kEncryptionHeader : 0);
  }
  return size;
}

void progress_add(Progress& p, std::uint64_t n) {
  p.done += n;
  if (!p.out || p.total == 0) return;
  const int percent = static_cast<int>(p.done * 100 / p.total);
  if (percent == p.shown) return;
  p.shown = percent;
  *p.out << "\rmksfx: " << percent << "%" << std::flush;
}

WrittenArchive write_archive(Sink& sink, const ArchiveParts& parts, std::uint64_t base,
                             Progress* progress) {
  const std::uint64_t start = sink.size;
  const auto here = [&] { return base + (sink.size - start); };
  std::vector<std::uint64_t> local_at;
  for (const Bytes& local : parts.locals) {
    local_at.push_back(here());
    sink_append(sink, local.data(), local.size());
  }
  std::vector<Bytes> own_centrals;
  if (!parts.entries.empty()) {
    Buffers buffers;
    for (const Entry& e : parts.entries) {
      own_centrals.push_back(write_entry(sink, parts, e, here(), buffers, progress));
      // Offsets are 32-bit: see the check below.
      if (here() >= 0xFFFF0000ull) throw Error("self-extractor would be 4 GiB or more");
    }
  }
  if (progress && progress->shown >= 0) *progress->out << "\r            \r" << std::flush;

  const std::uint64_t central_at = here();
  for (const ArchiveParts::Central& c : parts.centrals) {
    Bytes header = c.bytes;
    put32(header, kCentralLocalOffset, static_cast<std::uint32_t>(local_at.at(c.local)));
    sink_append(sink, header.data(), header.size());
  }
  for (const Bytes& header : own_centrals) sink_append(sink, header.data(), header.size());
  const std::uint64_t central_size = here() - central_at;

  WrittenArchive out{here(), 0};
  Bytes end;
  const auto count = static_cast<std::uint16_t>(entry_count(parts));
  append32(end, kEndSig);
  append16(end, 0);  // this disk
  append16(end, 0);  // disk with the central directory
  append16(end, count);
  append16(end, count);
  append32(end, static_cast<std::uint32_t>(central_size));
  append32(end, static_cast<std::uint32_t>(central_at));
  append16(end, static_cast<std::uint16_t>(parts.comment.size()));
  append_bytes(end, parts.comment.data(), parts.comment.size());
  sink_append(sink, end.data(), end.size());
  out.size = sink.size - start;

  // Offsets are 32-bit and the payload is padded after this, so the whole
  // archive must end well short of 4 GiB.
  if (here() >= 0xFFFF0000ull) throw Error("self-extractor would be 4 GiB or more");
  return out;
}

LaidOutArchive lay_out_archive(const ArchiveParts& parts, std::uint32_t base) {
  LaidOutArchive out;
  Sink sink = memory_sink(out.bytes);
  out.end_record = static_cast<std::size_t>(write_archive(sink, parts, base).end_record - base);
  return out;
}

ArchiveParts records_in_memory(const ArchiveParts& parts) {
  ArchiveParts out = parts;
  out.entries.clear();
  Buffers buffers;
  for (const Entry& e : parts.entries) {
    Bytes record;
    Sink sink = memory_sink(record);
    Bytes central = write_entry(sink, parts, e, 0, buffers, nullptr);
    out.centrals.push_back({std::move(central), out.locals.size()});
    out.locals.push_back(std::move(record));
  }
  return out;
}

bool extend_comment(Bytes& archive, std::size_t end_record, std::size_t extra) {
  const std::size_t length = get16(archive, end_record + 20) + extra;
  if (length > 0xFFFF) return false;
  put16(archive, end_record + 20, static_cast<std::uint16_t>(length));
  return true;
}

}  // namespace mksfx
