// Writing the archive: see zipout.hpp.
#include "zipout.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>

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

// Raw deflate (no zlib header), which is what method 8 holds.
Bytes deflate_raw(const Bytes& data, int level) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw Error("cannot start the compressor");
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw Error("compressor failed");
  return out;
}

struct Encoded {
  std::uint16_t method;
  std::uint32_t crc;
  const Bytes* payload;  // the data, `compressed` or `sealed`
  Bytes compressed;
  std::uint16_t flags;
  Bytes sealed;  // the payload encrypted, with its header
};

void check_entry(const Entry& e) {
  if (e.name.empty()) throw Error("an entry has an empty name");
  if (e.name.size() > kMaxName)
    throw Error("entry name is " + std::to_string(e.name.size()) + " bytes long; at most " +
                std::to_string(kMaxName) + " are allowed: " + e.name.substr(0, 60) + "...");
  if (e.data.size() >= 0xFFFFFFFFull) throw Error(e.name + " is 4 GiB or more");
}

// Empty files and folders are stored with size 0 and CRC 0.
Encoded encode(const Entry& e, int level) {
  Encoded enc{kMethodStored, 0, &e.data, {}, 0, {}};
  if (e.data.empty()) return enc;
  enc.crc = crc32_of(e.data.data(), e.data.size());
  if (level == 0) return enc;
  enc.compressed = deflate_raw(e.data, level);
  if (enc.compressed.size() < e.data.size()) {
    enc.method = kMethodDeflated;
    enc.payload = &enc.compressed;
  }
  return enc;
}

// The fields that local and central headers share, from "version needed"
// through the extra field length.
void append_common(Bytes& b, const Entry& e, const Encoded& enc) {
  const auto size = static_cast<std::uint32_t>(e.data.size());
  const auto csize = static_cast<std::uint32_t>(enc.payload->size());
  // Both deflate and the cipher need a reader of version 2.0.
  append16(b, enc.method == kMethodDeflated || (enc.flags & kFlagEncrypted) ? 20 : 10);
  append16(b, enc.flags);
  append16(b, enc.method);
  append16(b, e.dos_time);
  append16(b, e.dos_date);
  append32(b, enc.crc);
  append32(b, csize);
  append32(b, size);
  append16(b, static_cast<std::uint16_t>(e.name.size()));
  append16(b, 0);  // extra field length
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

// Encryption is the reader's step run the other way: the key stream byte
// is XORed in and the keys advance with the plain byte.
Bytes encrypt_payload(const Bytes& payload, const std::string& password, std::uint8_t check,
                      const std::uint8_t (&random)[kEncryptionHeader - 1]) {
  static const bool table_made = (MakeCrcTable(), true);
  (void)table_made;
  InitKeys(password.c_str());
  Bytes out;
  out.reserve(kEncryptionHeader + payload.size());
  const auto seal = [&](std::uint8_t plain) {
    out.push_back(static_cast<std::uint8_t>(plain ^ DecryptByte()));
    UpdateKeys(plain);
  };
  for (std::uint8_t r : random) seal(r);
  seal(check);
  for (std::uint8_t plain : payload) seal(plain);
  WipeBytes(CipherKeys, sizeof CipherKeys);
  return out;
}

ArchiveParts build_archive(const std::vector<Entry>& entries, int level,
                           const std::string& password) {
  if (entries.size() > kMaxEntries)
    throw Error("more than " + std::to_string(kMaxEntries) + " entries");
  ArchiveParts parts;
  for (const Entry& e : entries) {
    check_entry(e);
    Encoded enc = encode(e, level);
    if (!password.empty() && !e.folder) {
      std::uint8_t random[kEncryptionHeader - 1];
      random_bytes(random, sizeof random);
      enc.flags = kFlagEncrypted;
      enc.sealed = encrypt_payload(*enc.payload, password,
                                   check_byte(enc.flags, enc.crc, e.dos_time), random);
      enc.payload = &enc.sealed;
      parts.encrypted = true;
    }

    Bytes local;
    append32(local, kLocalSig);
    append_common(local, e, enc);
    append_bytes(local, e.name.data(), e.name.size());
    append_bytes(local, enc.payload->data(), enc.payload->size());

    Bytes central;
    append32(central, kCentralSig);
    append16(central, kVersionMadeBy);
    append_common(central, e, enc);
    append16(central, 0);  // comment length
    append16(central, 0);  // disk number start
    append16(central, 0);  // internal attributes
    append32(central, e.folder ? kDosFolder : kDosArchive);
    append32(central, 0);  // local header offset, set by lay_out_archive
    append_bytes(central, e.name.data(), e.name.size());

    parts.centrals.push_back({std::move(central), parts.locals.size()});
    parts.locals.push_back(std::move(local));
    parts.total_size += e.data.size();
  }
  return parts;
}

LaidOutArchive lay_out_archive(const ArchiveParts& parts, std::uint32_t base) {
  LaidOutArchive out;
  std::vector<std::uint64_t> local_at;
  for (const Bytes& local : parts.locals) {
    local_at.push_back(base + static_cast<std::uint64_t>(out.bytes.size()));
    append_bytes(out.bytes, local.data(), local.size());
  }
  const std::uint64_t central_at = base + static_cast<std::uint64_t>(out.bytes.size());
  for (const ArchiveParts::Central& c : parts.centrals) {
    const std::size_t at = out.bytes.size();
    append_bytes(out.bytes, c.bytes.data(), c.bytes.size());
    put32(out.bytes, at + kCentralLocalOffset, static_cast<std::uint32_t>(local_at.at(c.local)));
  }
  const std::uint64_t central_size = base + static_cast<std::uint64_t>(out.bytes.size()) - central_at;

  out.end_record = out.bytes.size();
  const auto count = static_cast<std::uint16_t>(parts.centrals.size());
  append32(out.bytes, kEndSig);
  append16(out.bytes, 0);  // this disk
  append16(out.bytes, 0);  // disk with the central directory
  append16(out.bytes, count);
  append16(out.bytes, count);
  append32(out.bytes, static_cast<std::uint32_t>(central_size));
  append32(out.bytes, static_cast<std::uint32_t>(central_at));
  append16(out.bytes, static_cast<std::uint16_t>(parts.comment.size()));
  append_bytes(out.bytes, parts.comment.data(), parts.comment.size());

  // Offsets are 32-bit and the payload is padded after this, so the whole
  // archive must end well short of 4 GiB.
  if (base + static_cast<std::uint64_t>(out.bytes.size()) >= 0xFFFF0000ull)
    throw Error("self-extractor would be 4 GiB or more");
  return out;
}

bool extend_comment(Bytes& archive, std::size_t end_record, std::size_t extra) {
  const std::size_t length = get16(archive, end_record + 20) + extra;
  if (length > 0xFFFF) return false;
  put16(archive, end_record + 20, static_cast<std::uint16_t>(length));
  return true;
}

}  // namespace mksfx
