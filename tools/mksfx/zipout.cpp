// Writing the archive: see zipout.hpp.
#include "zipout.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "codec/crc32.h"
#include "compress.hpp"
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

// Refuses, before any data is read, what the fixed-width headers or the stub cannot hold. A size
// of 0xFFFFFFFF or more is refused because that value in a 32-bit size field is ZIP64's marker.
void check_entry(const Entry& e) {
  if (e.name.empty()) throw Error("an entry has an empty name");
  if (e.name.size() > kMaxName)
    throw Error("entry name is " + std::to_string(e.name.size()) + " bytes long; at most " +
                std::to_string(kMaxName) + " are allowed: " + e.name.substr(0, 60) + "...");
  if (entry_size(e) >= 0xFFFFFFFFull) throw Error(e.name + " is 4 GiB or more");
}

// The bytes that append_name_and_extra will write after the name. The timestamp field is 9 bytes.
// The Unicode path field is a 4-byte id and length, 5 bytes of version and CRC, and then the name.
// For example, a 6-byte UTF-8 name with a timestamp gives 9 + 4 + 5 + 6 = 24.
std::size_t extra_size(const Entry& e) {
  return (e.utc_time ? kTimestampFieldSize : 0) +
         (e.unicode_name.empty() ? 0 : 4 + 5 + e.unicode_name.size());
}

// What a written entry came to.
struct Encoded {
  std::uint16_t method = kMethodStored;
  std::uint16_t flags = 0;
  std::uint32_t crc = 0;
  // The method and the flags are set in begin_entry. The CRC is set in finish_entry. The
  // compressed count grows with each append_data. This holds the 12 cipher header bytes as well as
  // the data.
  std::uint64_t compressed = 0;  // the data as stored, the encryption header included
};

// The cipher steps its keys through the engine's CRC table.
void make_cipher_table() {
  // The static's initializer runs MakeCrcTable once per process, however many entries or payloads
  // are encrypted.
  static const bool made = (MakeCrcTable(), true);
  (void)made;
}

// Encryption is the reader's step run the other way: the key stream byte
// is XORed in and the keys advance with the plain byte.
void encrypt_in_place(std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t plain = p[i];
    // The keys advance with the plain byte and not the cipher byte, so the reader's update on its
    // decrypted byte follows the same key sequence.
    p[i] = static_cast<std::uint8_t>(plain ^ DecryptByte());
    UpdateKeys(plain);
  }
}

// Appends `n` bytes of entry data, encrypted when the cipher is keyed.
void append_data(Sink& sink, std::uint8_t* p, std::size_t n, bool encrypt, Encoded& enc) {
  // The data is encrypted in the caller's buffer, so `p` no longer holds the plain bytes
  // afterwards.
  if (encrypt) encrypt_in_place(p, n);
  sink_append(sink, p, n);
  enc.compressed += n;
}

// The fields that local and central headers share, from "version needed"
// through the extra field length.
void append_common(Bytes& b, const Entry& e, const Encoded& enc) {
  // Both deflate and the cipher need a reader of version 2.0.
  append16(b, enc.method == kMethodDeflated || (enc.flags & kFlagEncrypted) ? 20 : 10);
  // The first time this runs, for the placeholder, the CRC and the compressed size are still 0.
  // The rewrite in finish_entry fills them in with the same field widths, so the header keeps its
  // length.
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

// Writes the same bytes to the local and the central header, so the length that append_common
// wrote from extra_size matches in both.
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
  // The host is MS-DOS (kVersionMadeBy), so these are DOS attributes. A folder gets only the
  // directory bit, and every other entry gets only the archive bit.
  append32(central, e.folder ? kDosFolder : kDosArchive);
  // This offset counts from the start of the image. write_entries sets it as `base` plus the bytes
  // written since `start`.
  append32(central, static_cast<std::uint32_t>(local_at));
  append_name_and_extra(central, e);
  return central;
}

// The entry being written: its local header goes first with the sizes
// unknown and is rewritten once its data is written.
struct Writing {
  const Entry* entry = nullptr;
  Encoded enc;
  bool encrypt = false;
  std::uint32_t known_crc = 0;  // read ahead for the encryption header
  // The local header as first written. sink_rewrite is given it together with the final header,
  // both of the same size.
  Bytes placeholder;
  std::uint64_t header_at = 0;  // in the sink
  std::uint64_t local_at = 0;   // in the image
};

void begin_entry(Sink& sink, const ArchiveParts& parts, Writing& w, const Piece& piece) {
  const Entry& e = *w.entry;
  // Folders carry no data, so they are never encrypted, even with a password.
  w.encrypt = !parts.password.empty() && !e.folder;
  if (w.encrypt) w.enc.flags |= kFlagEncrypted;
  if (e.utf8_name) w.enc.flags |= kFlagUtf8;
  w.enc.method = piece.deflated ? kMethodDeflated : kMethodStored;
  // The check byte must sit in the cipher header, ahead of data that is not yet compressed. The
  // CRC is therefore read from the file first. An empty entry keeps 0, which is the CRC-32 of no
  // bytes.
  if (w.encrypt && entry_size(e) > 0) w.known_crc = crc_of_entry(e);
  w.placeholder = local_header(e, w.enc);
  w.header_at = sink.size;
  sink_append(sink, w.placeholder.data(), w.placeholder.size());
  if (!w.encrypt) return;
  std::uint8_t header[kEncryptionHeader];
  random_bytes(header, kEncryptionHeader - 1);
  // The flags set here never include the descriptor bit, so the check byte comes from the
  // read-ahead CRC and not from the DOS time.
  header[kEncryptionHeader - 1] = check_byte(w.enc.flags, w.known_crc, e.dos_time);
  make_cipher_table();
  InitKeys(parts.password.c_str());
  // The 12 header bytes go through the same key stream as the data that follows. They count toward
  // the compressed size, and only then does the entry's data start.
  append_data(sink, header, sizeof header, true, w.enc);
}

// Returns the entry's central header.
Bytes finish_entry(Sink& sink, Writing& w, const Piece& piece) {
  // The last piece was appended before this call, so the keys are no longer needed.
  if (w.encrypt) WipeBytes(CipherKeys, sizeof CipherKeys);
  w.enc.crc = piece.crc;
  // The check byte already written came from known_crc. A CRC that differs means the file changed
  // between the two reads, and the entry is passed to changed_while_read.
  if (w.encrypt && w.enc.crc != w.known_crc) changed_while_read(*w.entry);
  sink_rewrite(sink, w.header_at, w.placeholder, local_header(*w.entry, w.enc));
  return central_header(*w.entry, w.enc, w.local_at);
}

// Writes the entries' local records one after another at the end of `sink`,
// whose byte `start` sits at `base` of the image, and returns their central
// headers; `starts`, when given, gets where each record starts in the sink.
std::vector<Bytes> write_entries(Sink& sink, const ArchiveParts& parts, std::uint64_t start,
                                 std::uint64_t base, Progress* progress,
                                 std::vector<std::uint64_t>* starts = nullptr) {
  std::vector<Bytes> centrals;
  const int threads = parts.threads > 0 ? parts.threads : default_threads();
  const std::size_t piece_size = parts.piece_size > 0 ? parts.piece_size : kPieceSize;
  CompressorPtr compressor =
      start_compressor(parts.entries, parts.level, threads, piece_size, progress);
  Writing w;
  Piece piece;
  while (next_piece(*compressor, piece)) {
    if (piece.first) {
      w = Writing();
      w.entry = &parts.entries[piece.entry];
      // The image offset of this record. For example, with start 1000, base 4096 and sink.size
      // 1500, the record sits at 4596.
      w.local_at = base + (sink.size - start);
      if (starts) starts->push_back(sink.size);
      begin_entry(sink, parts, w, piece);
    }
    append_data(sink, piece.data.data(), piece.data.size(), w.encrypt, w.enc);
    // finish_entry must follow the append of the last piece, so that the rewritten header holds
    // the final compressed size and CRC.
    if (piece.last) centrals.push_back(finish_entry(sink, w, piece));
    // Offsets are 32-bit: see write_archive.
    if (base + (sink.size - start) >= 0xFFFF0000ull) throw Error("self-extractor would be 4 GiB or more");
  }
  return centrals;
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
    // A read of 0 ends the loop, as does an error other than EINTR. Any shortfall then throws
    // below.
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
  // The header is the 11 random bytes followed by the check byte. They are encrypted together with
  // the payload as one stream.
  Bytes out(random, random + sizeof random);
  out.push_back(check);
  out.insert(out.end(), payload.begin(), payload.end());
  encrypt_in_place(out.data(), out.size());
  WipeBytes(CipherKeys, sizeof CipherKeys);
  return out;
}

std::size_t entry_count(const ArchiveParts& parts) {
  // Copied central headers plus the entries of mksfx's own. write_archive stores this count in
  // 16-bit fields.
  return parts.centrals.size() + parts.entries.size();
}

Bytes unicode_path_field(const std::string& stored_name, const std::string& utf8_name) {
  Bytes field;
  append16(field, kUnicodePathId);
  // The data size is 5 (a version byte and the 4-byte CRC) plus the UTF-8 name. This is 4 less
  // than extra_size counts for the field.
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
  // The data is 5 bytes: one flag byte and the 4-byte time. With the 4-byte id and length, the
  // field totals kTimestampFieldSize.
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
    // ArchiveParts::encrypted is true as soon as one file entry will take the password.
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
    // Each entry is counted as stored. Its name and extra fields are counted twice, once in the
    // local header and once in the central header. For example, a 10-byte name with no extras, 100
    // bytes of data and no password gives 30 + 46 + 20 + 100 = 196.
    size += kLocalFixed + kCentralFixed + 2 * name + entry_size(e) + (encrypt ? kEncryptionHeader : 0);
  }
  return size;
}

void progress_add(Progress& p, std::uint64_t n) {
  p.done += n;
  if (!p.out || p.total == 0) return;
  // The percent is printed only when it changes. For example, 250 done of 1000 shows 25%.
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
  // Copied local records go first, and the image offset of each is recorded. Each copied central
  // header then finds its offset by its `local` index.
  for (const Bytes& local : parts.locals) {
    local_at.push_back(here());
    sink_append(sink, local.data(), local.size());
  }
  const std::vector<Bytes> own_centrals = write_entries(sink, parts, start, base, progress);
  // Clears the percent line, but only if a percent was ever shown.
  if (progress && progress->shown >= 0) *progress->out << "\r            \r" << std::flush;

  const std::uint64_t central_at = here();
  for (const ArchiveParts::Central& c : parts.centrals) {
    Bytes header = c.bytes;
    // The copied header's local-offset field is replaced by the record's new place in the image.
    put32(header, kCentralLocalOffset, static_cast<std::uint32_t>(local_at.at(c.local)));
    sink_append(sink, header.data(), header.size());
  }
  for (const Bytes& header : own_centrals) sink_append(sink, header.data(), header.size());
  const std::uint64_t central_size = here() - central_at;

  // The end record's offset is taken before the end record is appended. Like every offset here, it
  // counts from the start of the image.
  WrittenArchive out{here(), 0};
  Bytes end;
  const auto count = static_cast<std::uint16_t>(entry_count(parts));
  append32(end, kEndSig);
  append16(end, 0);  // this disk
  append16(end, 0);  // disk with the central directory
  append16(end, count);
  // One disk, so the entries on this disk and the total entries are the same count.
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
  // end_record counts from `base`, so subtracting `base` gives its index within `bytes`.
  out.end_record = static_cast<std::size_t>(write_archive(sink, parts, base).end_record - base);
  return out;
}

ArchiveParts records_in_memory(const ArchiveParts& parts) {
  ArchiveParts out = parts;
  out.entries.clear();
  Bytes records;
  Sink sink = memory_sink(records);
  std::vector<std::uint64_t> starts;
  // With start and base of 0, the central offsets count from `records`. When write_archive copies
  // these records, it overwrites each offset by its `local` index.
  std::vector<Bytes> centrals = write_entries(sink, parts, 0, 0, nullptr, &starts);
  // A final boundary lets record i run from starts[i] up to starts[i + 1], the last one included.
  starts.push_back(records.size());
  for (std::size_t i = 0; i < centrals.size(); ++i) {
    // New records are appended after any locals already copied. With 3 copied locals, the first
    // new central points to index 3.
    out.centrals.push_back({std::move(centrals[i]), out.locals.size()});
    out.locals.emplace_back(records.begin() + static_cast<std::ptrdiff_t>(starts[i]),
                            records.begin() + static_cast<std::ptrdiff_t>(starts[i + 1]));
  }
  return out;
}

bool extend_comment(Bytes& archive, std::size_t end_record, std::size_t extra) {
  // The comment length sits at byte 20 of the end record, after the 4-byte signature, two disk
  // numbers, two counts, the size and the offset.
  const std::size_t length = get16(archive, end_record + 20) + extra;
  if (length > 0xFFFF) return false;
  put16(archive, end_record + 20, static_cast<std::uint16_t>(length));
  return true;
}

}  // namespace mksfx
