// Spanned sets: see span.hpp.
#include "span.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "paramblock.hpp"
#include "sink.hpp"

namespace mksfx {

namespace {

constexpr std::uint32_t kSpanMarker = 0x08074b50;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::size_t kCentralDiskStart = 34;  // disk number field of a central header
constexpr std::size_t kMaxDisks = 65534;       // the last number a label can carry

// Where a record landed: its disk (0 = disk 1) and its offset in the
// disk's file.
struct Place {
  std::size_t disk;
  std::uint64_t offset;
};

// Lays blocks out disk after disk. Disk 1's piece has its own capacity and,
// with ".EXE" parts, may be cut inside data only where it is full.
class Splitter {
 public:
  Splitter(std::uint64_t first, std::uint64_t others, bool first_fills, std::uint64_t first_base)
      : first_(first), others_(others), first_fills_(first_fills), first_base_(first_base) {
    pieces.emplace_back();
  }

  std::vector<Bytes> pieces;

  std::uint64_t room() const { return capacity(pieces.size() - 1) - pieces.back().size(); }

  Place here() const {
    const std::size_t disk = pieces.size() - 1;
    return {disk, pieces.back().size() + (disk == 0 ? first_base_ : 0)};
  }

  void next_disk() {
    if (pieces.size() >= kMaxDisks) throw Error("the set would take more than 65534 disks");
    pieces.emplace_back();
  }

  // Makes room for `n` bytes that must not be cut.
  void keep_together(std::uint64_t n, const std::string& what) {
    if (n > others_)
      throw Error("--span " + std::to_string(others_) + " is too small: " + what + " takes " +
                  std::to_string(n) + " bytes, which must be on one disk");
    if (n > room()) next_disk();
  }

  void append(const std::uint8_t* p, std::uint64_t n) {
    pieces.back().insert(pieces.back().end(), p, p + n);
  }

  // One local record: the head (header, name, extra, encryption header),
  // `data` bytes that may be cut, and `tail` bytes (a data descriptor) that
  // stay with the data's last byte.
  Place record(const Bytes& r, std::size_t head, std::size_t data, std::size_t tail,
               const std::string& name) {
    const std::size_t whole = head + (data == 0 ? tail : 0);
    keep_together(whole, "the header of " + name);
    if (whole > room()) {
      next_disk();
    } else if (head + data + tail > room() && first_fills_ && pieces.size() == 1) {
      // A descriptor that does not fit after the data takes one data byte
      // with it, which would leave the first disk short of full.
      if (data > 0 && tail > 0 && room() - head >= data) next_disk();
    }
    const Place at = here();
    const std::uint8_t* p = r.data();
    append(p, head);
    p += head;
    std::uint64_t left = data;
    while (left + tail > room()) {
      std::uint64_t k = room();
      if (tail > 0 && k >= left) k = left - 1;
      append(p, k);
      p += k;
      left -= k;
      next_disk();
    }
    append(p, left + tail);
    return at;
  }

 private:
  std::uint64_t capacity(std::size_t disk) const { return disk == 0 ? first_ : others_; }
  std::uint64_t first_, others_;
  bool first_fills_;
  std::uint64_t first_base_;
};

std::string label_of(std::size_t disk) {
  std::string number = std::to_string(disk + 1);
  return "PKBACK# " + std::string(number.size() < 3 ? 3 - number.size() : 0, '0') + number;
}

std::string quoted_name(const Bytes& record) {
  const std::uint16_t n = get16(record, 26);
  return "\"" + std::string(record.begin() + kLocalFixed, record.begin() + kLocalFixed + n) + "\"";
}

// The room for the first piece on disk 1, beside or inside the image.
std::uint64_t first_capacity(const ImagePlan& plan, const SpanOptions& span) {
  const std::uint64_t align = plan.pe.file_alignment;
  const std::uint64_t image_alone = plan.strings_at + payload_raw_size(plan, 0);
  std::uint64_t room = 0;
  if (span.disk_size > image_alone) {
    room = span.exe_parts
               ? (span.disk_size - plan.strings_at) / align * align - plan.strings.size()
               : span.disk_size - image_alone;
  }
  if (room < 4)
    throw Error("--span " + std::to_string(span.disk_size) +
                " leaves no room for the archive on the first disk: the self-extractor alone takes " +
                std::to_string(image_alone) + " bytes");
  return room;
}

}  // namespace

std::vector<SpanDisk> make_spanned_set(const Bytes& stub, const ArchiveParts& parts,
                                       const ImageSettings& settings, const SpanOptions& span,
                                       const std::string& stem) {
  // The disks are put together in memory, records whole.
  const ArchiveParts archive = records_in_memory(parts);
  if (archive.centrals.empty()) throw Error("nothing to put in the self-extractor: no entries");
  if (archive.total_size > 0xFFFFFFFFull)
    throw Error("the entries come to 4 GiB or more when extracted");
  const ImagePlan plan = plan_image(stub, settings);
  const std::uint64_t base = span.exe_parts ? plan.archive_at : 0;
  Splitter split(first_capacity(plan, span), span.disk_size, span.exe_parts, base);

  Bytes marker;
  append32(marker, kSpanMarker);
  split.append(marker.data(), marker.size());

  std::vector<Place> locals;
  for (const Bytes& r : archive.locals) {
    std::size_t head = kLocalFixed + get16(r, 26) + get16(r, 28);
    std::size_t data = get32(r, 18);
    // The encryption header is read at once after the name, within one disk.
    if ((get16(r, 6) & kFlagEncrypted) && data >= kEncryptionHeader) {
      head += kEncryptionHeader;
      data -= kEncryptionHeader;
    }
    // A folder's data is skipped by a move of the position, which never
    // goes on to the next disk.
    if (r.at(kLocalFixed + get16(r, 26) - 1) == '/') {
      head += data;
      data = 0;
    }
    if (head + data > r.size()) throw Error("internal error: a record shorter than its sizes");
    locals.push_back(split.record(r, head, data, r.size() - head - data, quoted_name(r)));
  }

  std::vector<Place> centrals;
  std::uint64_t central_size = 0;
  for (const ArchiveParts::Central& c : archive.centrals) {
    Bytes header = c.bytes;
    const Place local = locals.at(c.local);
    put16(header, kCentralDiskStart, static_cast<std::uint16_t>(local.disk));
    put32(header, kCentralLocalOffset, static_cast<std::uint32_t>(local.offset));
    split.keep_together(header.size(), "a central directory header");
    centrals.push_back(split.here());
    split.append(header.data(), header.size());
    central_size += header.size();
  }

  split.keep_together(kEndFixed + archive.comment.size(), "the end record and the archive comment");
  const std::size_t end_disk = split.here().disk;
  std::uint16_t on_end_disk = 0;
  for (const Place& p : centrals) on_end_disk += p.disk == end_disk;
  Bytes end;
  append32(end, kEndSig);
  append16(end, static_cast<std::uint16_t>(end_disk));
  append16(end, static_cast<std::uint16_t>(centrals.front().disk));
  append16(end, on_end_disk);
  append16(end, static_cast<std::uint16_t>(centrals.size()));
  append32(end, static_cast<std::uint32_t>(central_size));
  append32(end, static_cast<std::uint32_t>(centrals.front().offset));
  append16(end, static_cast<std::uint16_t>(archive.comment.size()));
  append_bytes(end, archive.comment.data(), archive.comment.size());
  split.append(end.data(), end.size());

  ParamFields fields{};
  fields.archive_offset = static_cast<std::uint32_t>(plan.archive_at);
  fields.header_strings_offset = static_cast<std::uint32_t>(plan.strings_at);
  fields.end_record_offset = 0;  // the end record is on another disk, and never looked for
  fields.total_size = static_cast<std::uint32_t>(archive.total_size);
  fields.flags = settings.flags | SFX_SPANNED | (span.exe_parts ? SFX_SPANNED_EXE : 0) |
                 (archive.encrypted ? SFX_ENCRYPTED : 0);
  fields.expected_entry_point = plan.pe.entry_point;

  const char* ext = span.exe_parts ? ".EXE" : ".ZIP";
  std::vector<SpanDisk> disks(split.pieces.size());
  for (std::size_t d = 0; d < disks.size(); ++d) {
    disks[d].label = label_of(d);
    if (d == 0) {
      const Bytes inside = span.exe_parts ? split.pieces[0] : Bytes();
      disks[0].files.emplace_back(stem + ".EXE", finish_image(stub, plan, inside, fields, settings));
      if (span.exe_parts) continue;
    }
    disks[d].files.emplace_back(stem + ext, std::move(split.pieces[d]));
  }
  return disks;
}

std::string span_stem(const std::string& output) {
  const std::size_t slash = output.find_last_of('/');
  std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.erase(dot);
  if (name.empty()) throw Error("-o " + output + " gives the set's files no name");
  return name;
}

void write_spanned_set(const std::string& output, const std::vector<SpanDisk>& disks) {
  const std::size_t slash = output.find_last_of('/');
  const std::string parent = slash == std::string::npos ? "." : output.substr(0, slash + 1);
  const std::string stem = span_stem(output);
  const auto folder = [&](std::size_t d) { return parent + "disk" + std::to_string(d + 1); };
  // A later disk of an earlier, longer set would pass for part of this one.
  struct stat st;
  for (const char* ext : {".EXE", ".ZIP"})
    if (stat((folder(disks.size()) + "/" + stem + ext).c_str(), &st) == 0)
      throw Error(folder(disks.size()) + " holds a disk of an earlier set: remove it first");
  // Checked before the first disk is written, so that a refusal leaves none.
  for (std::size_t d = 0; d < disks.size(); ++d) {
    for (const auto& f : disks[d].files) check_replaceable(folder(d) + "/" + f.first);
    check_replaceable(folder(d) + "/.windows-label");
  }
  for (std::size_t d = 0; d < disks.size(); ++d) {
    if (mkdir(folder(d).c_str(), 0777) != 0 && errno != EEXIST)
      throw Error("cannot make " + folder(d) + ": " + std::strerror(errno));
    for (const auto& f : disks[d].files) write_output(folder(d) + "/" + f.first, f.second);
    write_output(folder(d) + "/.windows-label", Bytes(disks[d].label.begin(), disks[d].label.end()));
  }
}

}  // namespace mksfx
