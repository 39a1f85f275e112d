// Reading an existing archive: see zipin.hpp.
#include "zipin.hpp"

#include "namecheck.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace mksfx {

namespace {

constexpr std::uint32_t kZip64LocatorSig = 0x07064b50;
constexpr std::uint32_t kDescriptorSig = 0x08074b50;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagDescriptor = 0x0008;
constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
constexpr std::uint16_t kMethodAes = 99;

[[noreturn]] void damaged(const std::string& why) {
  throw Error("--zip archive is damaged: " + why);
}

std::string quoted(const Bytes& b, std::size_t at, std::size_t n) {
  return "\"" + std::string(b.begin() + at, b.begin() + at + n) + "\"";
}

struct EndRecord {
  std::size_t at;
  std::uint16_t count;
  std::uint32_t central_size;
  std::uint32_t central_offset;  // as the writer saw it
  std::uint16_t comment_size;
};

// The end record is searched for backwards from the end of the file; its
// comment (up to 64 KiB) follows it. A record whose comment ends exactly at
// the end of the file wins. Failing that, the last signature in the file is
// taken, with junk after its comment; if its comment would run past the end,
// the archive has been cut short. (Earlier signatures may belong to an
// archive stored inside this one.)
EndRecord find_end_record(const Bytes& zip) {
  if (zip.size() < kEndFixed) throw Error("--zip file is not a ZIP archive (too short)");
  std::optional<std::size_t> exact, last;
  const std::size_t lowest = zip.size() - kEndFixed > 0xFFFF ? zip.size() - kEndFixed - 0xFFFF : 0;
  for (std::size_t at = zip.size() - kEndFixed + 1; at-- > lowest && !exact;) {
    if (get32(zip, at) != kEndSig) continue;
    if (at + kEndFixed + get16(zip, at + 20) == zip.size()) exact = at;
    if (!last) last = at;
  }
  if (!last) throw Error("--zip file is not a ZIP archive (no end of central directory record)");
  if (!exact && *last + kEndFixed + get16(zip, *last + 20) > zip.size())
    damaged("the archive comment runs past the end of the file");
  const std::size_t fitting = exact ? *exact : *last;
  const std::size_t at = fitting;
  EndRecord end{at, get16(zip, at + 10), get32(zip, at + 12), get32(zip, at + 16),
                get16(zip, at + 20)};
  // A ZIP64 locator of a one-part archive names disk 0 and one disk in all,
  // and lies past the central directory the end record describes (a ZIP64
  // end record sits between them): the same bytes ending a central header's
  // extra field are not one.
  const std::uint64_t directory_end = static_cast<std::uint64_t>(end.central_offset) + end.central_size;
  if (at >= 20 && directory_end <= at - 20 && get32(zip, at - 20) == kZip64LocatorSig &&
      get32(zip, at - 16) == 0 && get32(zip, at - 4) <= 1)
    throw Error("--zip archive is a ZIP64 archive, which is not supported");
  if (end.count == 0xFFFF || end.central_size == 0xFFFFFFFF || end.central_offset == 0xFFFFFFFF)
    throw Error("--zip archive is a ZIP64 archive, which is not supported");
  if (get16(zip, at + 4) != 0 || get16(zip, at + 6) != 0 || get16(zip, at + 8) != end.count)
    throw Error("--zip archive is split over several parts, which is not supported");
  return end;
}

// Where the central directory really starts. Archives with data in front
// (a stub, a header) either count their offsets from the start of the file,
// or from the start of the archive proper; in the second case every offset
// is off by the length of that prefix, which is the distance between where
// the directory is said to be and where it ends up, just before the end
// record.
std::size_t find_shift(const Bytes& zip, const EndRecord& end) {
  const auto directory_at = [&](std::uint64_t at) {
    if (end.count == 0) return at + end.central_size == end.at;
    return in_range(end.at, at, 4) && get32(zip, at) == kCentralSig;
  };
  const std::uint64_t claimed_end = static_cast<std::uint64_t>(end.central_offset) + end.central_size;
  if (claimed_end <= end.at) {
    const std::uint64_t shift = end.at - claimed_end;
    if (directory_at(end.central_offset + shift)) return shift;
  }
  if (directory_at(end.central_offset)) return 0;
  damaged("the central directory is not where the end record says");
}

bool has_zip64_extra(const Bytes& zip, std::size_t at, std::size_t size) {
  for (std::size_t p = at; p + 4 <= at + size;) {
    if (get16(zip, p) == kZip64ExtraId) return true;
    p += 4 + get16(zip, p + 2);
  }
  return false;
}

struct CentralEntry {
  std::size_t at;  // in zip
  std::size_t size;
  std::uint16_t flags;
  std::uint16_t method;
  std::uint32_t crc;
  std::uint32_t compressed;
  std::uint32_t uncompressed;
  std::uint32_t local_offset;  // as the writer saw it
  std::size_t name_at;
  std::uint16_t name_size;
};

std::string name_of(const Bytes& zip, const CentralEntry& c) {
  return quoted(zip, c.name_at, c.name_size);
}

// What the stub can extract: stored or deflated, unencrypted or with the
// traditional cipher, 32-bit sizes.  The names are checked all together
// afterwards (check_entry_names), so that one run names every refused one.
void check_extractable(const Bytes& zip, const CentralEntry& c, std::size_t extra_at,
                       std::uint16_t extra_size, std::uint16_t disk) {
  const std::string name = name_of(zip, c);
  if (c.compressed == 0xFFFFFFFF || c.uncompressed == 0xFFFFFFFF ||
      c.local_offset == 0xFFFFFFFF || disk == 0xFFFF || has_zip64_extra(zip, extra_at, extra_size))
    throw Error("--zip archive has ZIP64 entries, which are not supported: " + name);
  if ((c.flags & kFlagEncrypted) &&
      (c.method == kMethodAes || (c.flags & kFlagStrongEncryption)))
    throw Error("--zip archive entry " + name +
                " uses strong or AES encryption; only the traditional ZIP encryption "
                "(zip -P, 7z -mem=ZipCrypto) is supported");
  if (c.method != 0 && c.method != 8)
    throw Error("--zip archive entry " + name + " uses compression method " +
                std::to_string(c.method) + "; only stored and deflated entries are supported");
  if (c.name_size == 0) damaged("an entry has an empty name");
  if (disk != 0) throw Error("--zip archive is split over several parts, which is not supported");
  const std::uint32_t header =
      (c.flags & kFlagEncrypted) ? static_cast<std::uint32_t>(kEncryptionHeader) : 0;
  if (c.compressed < header)
    damaged("encrypted entry " + name + " is too short for its encryption header");
  if (c.method == 0 && c.compressed - header != c.uncompressed)
    damaged("stored entry " + name + " has two different sizes");
  // After a folder entry (a name ending in "/") the stub skips data only when
  // it inflates to nothing, such as the two-byte empty deflate stream some
  // writers give every entry; other data would derail its walk.
  const bool empty_stream = c.method == 8 && c.uncompressed == 0;
  if (zip[c.name_at + c.name_size - 1] == '/' && c.compressed != 0 && !empty_stream)
    throw Error("--zip archive entry " + name + " is a folder with data, which is not supported");
}

std::vector<CentralEntry> read_central_directory(const Bytes& zip, const EndRecord& end,
                                                 std::size_t start) {
  std::vector<CentralEntry> entries;
  std::size_t at = start;
  for (std::size_t i = 0; i < end.count; ++i) {
    if (!in_range(end.at, at, kCentralFixed) || get32(zip, at) != kCentralSig)
      damaged("central directory entry " + std::to_string(i + 1) + " is missing");
    CentralEntry c{};
    c.at = at;
    c.flags = get16(zip, at + 8);
    c.method = get16(zip, at + 10);
    c.crc = get32(zip, at + 16);
    c.compressed = get32(zip, at + 20);
    c.uncompressed = get32(zip, at + 24);
    c.name_size = get16(zip, at + 28);
    const std::uint16_t extra_size = get16(zip, at + 30);
    const std::uint16_t comment_size = get16(zip, at + 32);
    c.local_offset = get32(zip, at + kCentralLocalOffset);
    c.name_at = at + kCentralFixed;
    c.size = kCentralFixed + c.name_size + extra_size + comment_size;
    if (!in_range(end.at, at, c.size))
      damaged("central directory entry " + std::to_string(i + 1) + " runs past its end");
    check_extractable(zip, c, c.name_at + c.name_size, extra_size, get16(zip, at + 34));
    entries.push_back(c);
    at += c.size;
  }
  if (at - start != end.central_size)
    damaged("the central directory's size is not what the end record says");
  return entries;
}

struct LocalRecord {
  std::size_t at;    // in zip
  std::size_t body;  // header, name, extra and data
  std::size_t size;  // body and any data descriptor, as found
  bool descriptor;
  std::size_t central;  // index into the central entries
};

// Length of the data descriptor after an entry's data, 16 bytes with its
// optional signature or 12 without; it has to repeat the central values.
std::size_t descriptor_size(const Bytes& zip, const CentralEntry& c, std::size_t at,
                            std::size_t limit) {
  const auto matches = [&](std::size_t p) {
    return in_range(limit, p, 12) && get32(zip, p) == c.crc && get32(zip, p + 4) == c.compressed &&
           get32(zip, p + 8) == c.uncompressed;
  };
  if (in_range(limit, at, 16) && get32(zip, at) == kDescriptorSig && matches(at + 4)) return 16;
  if (matches(at)) return 12;
  damaged("the data descriptor of " + name_of(zip, c) + " is missing or disagrees");
}

// A local header has to agree with its central entry, except for the CRC
// and sizes of a streamed entry (flag bit 3), which may be zero here: they
// are copied in from the central entry because the stub steps from one
// local header to the next using the local compressed size.
LocalRecord read_local(const Bytes& zip, const CentralEntry& c, std::size_t index, std::size_t shift,
                       std::size_t limit) {
  const std::uint64_t at = static_cast<std::uint64_t>(c.local_offset) + shift;
  if (!in_range(limit, at, kLocalFixed) || get32(zip, at) != kLocalSig)
    damaged("the local header of " + name_of(zip, c) + " is missing");
  const std::uint16_t flags = get16(zip, at + 6);
  const std::uint16_t name_size = get16(zip, at + 26);
  const std::uint16_t extra_size = get16(zip, at + 28);
  const std::uint64_t data_at = at + kLocalFixed + name_size + extra_size;
  if (!in_range(limit, data_at, c.compressed))
    damaged("the data of " + name_of(zip, c) + " runs past the central directory");
  if (name_size != c.name_size ||
      std::memcmp(&zip[at + kLocalFixed], &zip[c.name_at], name_size) != 0)
    damaged("the local header of " + name_of(zip, c) + " has another name");
  if (get16(zip, at + 8) != c.method)
    damaged("the local header of " + name_of(zip, c) + " has another compression method");
  // The stub decrypts by the local header's flags, other readers by the
  // central ones: an entry that is encrypted for one of them only would
  // reach the two as different files.
  if ((flags ^ c.flags) & (kFlagEncrypted | kFlagStrongEncryption))
    damaged("the local header of " + name_of(zip, c) + " disagrees on encryption");
  if (has_zip64_extra(zip, at + kLocalFixed + name_size, extra_size))
    throw Error("--zip archive has ZIP64 entries, which are not supported: " + name_of(zip, c));

  const std::uint64_t body_end = data_at + c.compressed;
  std::uint64_t end = body_end;
  if (flags & kFlagDescriptor) {
    end += descriptor_size(zip, c, body_end, limit);
  } else if (get32(zip, at + 14) != c.crc || get32(zip, at + 18) != c.compressed ||
             get32(zip, at + 22) != c.uncompressed) {
    damaged("the local header of " + name_of(zip, c) + " disagrees with the central directory");
  }
  return LocalRecord{static_cast<std::size_t>(at), static_cast<std::size_t>(body_end - at),
                     static_cast<std::size_t>(end - at), (flags & kFlagDescriptor) != 0, index};
}

// The record as the stub can walk it: the local header carries the CRC and
// sizes, and a data descriptor, if any, is written in its 16-byte form with
// the signature, because the stub steps over exactly 16 bytes after the
// data of a bit-3 entry.
Bytes walkable_record(const Bytes& zip, const LocalRecord& l, const CentralEntry& c) {
  Bytes record(zip.begin() + l.at, zip.begin() + l.at + l.body);
  put32(record, 14, c.crc);
  put32(record, 18, c.compressed);
  put32(record, 22, c.uncompressed);
  if (l.descriptor) {
    append32(record, kDescriptorSig);
    append32(record, c.crc);
    append32(record, c.compressed);
    append32(record, c.uncompressed);
  }
  return record;
}

// The CRC-32 and length of what `data` unpacks to by `method` (0 or 8);
// nullopt where a deflate stream is damaged or does not end with its data.
std::optional<std::pair<std::uint32_t, std::uint64_t>> unpacked(const std::uint8_t* data,
                                                               std::uint32_t size,
                                                               std::uint16_t method) {
  if (method == 0) return std::make_pair(crc32_of(data, size), std::uint64_t{size});
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) throw Error("out of memory");
  z.next_in = const_cast<std::uint8_t*>(data);
  z.avail_in = size;
  std::uint8_t out[65536];
  uLong crc = crc32(0L, Z_NULL, 0);
  std::uint64_t length = 0;
  int result = Z_OK;
  while (result == Z_OK) {
    z.next_out = out;
    z.avail_out = sizeof out;
    result = inflate(&z, Z_NO_FLUSH);
    const uInt got = static_cast<uInt>(sizeof out - z.avail_out);
    crc = crc32(crc, out, got);
    length += got;
    if (result == Z_BUF_ERROR && got == 0) break;
    if (result == Z_BUF_ERROR) result = Z_OK;
  }
  const bool whole = result == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return std::make_pair(static_cast<std::uint32_t>(crc), length);
}

// Every run of the image checks each entry's CRC-32 and would fail on one
// that does not match: such an archive is refused here, by name.  An
// encrypted entry is opened only by its password, so it cannot be checked.
void check_data(const Bytes& zip, const LocalRecord& l, const CentralEntry& c) {
  if (c.flags & kFlagEncrypted) return;
  const auto got = unpacked(&zip[l.at + l.body - c.compressed], c.compressed, c.method);
  if (!got)
    damaged("the data of " + name_of(zip, c) + " is not a whole deflate stream");
  if (got->first != c.crc || got->second != c.uncompressed)
    damaged("the data of " + name_of(zip, c) + " fails its CRC-32 check");
}

// The length of the field at `p` of an extra field ending at `end`, header
// included; 0 where the bytes left make no whole field, which is where
// readers stop taking the extra field apart.
std::size_t whole_field(const Bytes& b, std::size_t p, std::size_t end) {
  if (p + 4 > end || p + 4 + get16(b, p + 2) > end) return 0;
  return 4 + get16(b, p + 2);
}

// The UTF-8 name of a Unicode path field in the extra field at `at`, when
// one is there and was written for the name `stored` (the stored name has
// not been changed since by a tool that did not know the field).
std::optional<std::string> unicode_path(const Bytes& zip, std::size_t at, std::size_t size,
                                        const std::string& stored) {
  for (std::size_t p = at, n; (n = whole_field(zip, p, at + size)) != 0; p += n) {
    if (get16(zip, p) == kUnicodePathId && n >= 9 && zip[p + 4] == 1 &&
        get32(zip, p + 5) == crc32_of(reinterpret_cast<const std::uint8_t*>(stored.data()),
                                      stored.size()))
      return std::string(zip.begin() + p + 9, zip.begin() + p + n);
  }
  return std::nullopt;
}

// The entry's name as the stub will read it, in the names' form, with what
// a reader needs to know about it; `refused` says why it cannot be written
// so. `shown` is its UTF-8 form; `guessed` is set when an unmarked name was
// read as UTF-8.
struct ZipName : EntryName {
  std::string utf8;  // `name` in UTF-8, for the Unicode path field
  bool guessed = false;
};

const char kNotUtf8[] = "names marked as UTF-8 that are not UTF-8 text";

// In UTF-8: as it stands when the archive says it is UTF-8 (or `n` has been
// guessed so), else read in the page.
void name_in_utf8(ZipName& n, const std::string& raw, bool utf8, int page) {
  if (utf8) {
    if (!is_utf8(n.shown)) n.refused = kNotUtf8;
  } else if (valid_in_code_page(raw, page)) {
    n.shown = code_page_to_utf8(raw, page);
  } else {
    n.refused = "names that are not text of code page " + std::to_string(page);
  }
  n.name = n.shown;
}

// In the page: converted when the archive says it is UTF-8 (or `n` has
// been guessed so), else taken as already written there.
void name_in_page(ZipName& n, const std::string& raw, bool utf8, int page) {
  if (utf8) {
    const PageText fit = utf8_in_code_page(n.shown, page, n.name);
    if (fit == PageText::kNotUtf8)
      n.refused = kNotUtf8;
    else if (fit == PageText::kNotInPage)
      n.refused = "names that cannot be written in code page " + std::to_string(page) + kOtherPage;
  } else if (valid_in_code_page(raw, page)) {
    n.name = raw;
    n.shown = code_page_to_utf8(raw, page);
  } else {
    n.refused = "names that are not text of code page " + std::to_string(page) +
                " (choose another with --codepage)";
  }
}

ZipName name_as_written(const Bytes& zip, const CentralEntry& c, const NameForm& form,
                        ZipNames names) {
  ZipName n;
  const std::string raw(zip.begin() + c.name_at, zip.begin() + c.name_at + c.name_size);
  n.folder = raw.back() == '/';
  n.shown = raw;
  const std::optional<std::string> field =
      (c.flags & kFlagUtf8) ? std::nullopt
                            : unicode_path(zip, c.name_at + c.name_size, get16(zip, c.at + 30), raw);
  n.guessed = !(c.flags & kFlagUtf8) && !field && names == ZipNames::kGuessUtf8 &&
              !is_ascii(raw) && is_utf8(raw);
  if (field) n.shown = *field;
  if (form.utf8) {
    name_in_utf8(n, raw, (c.flags & kFlagUtf8) || field || n.guessed, form.page);
  } else {
    // A field that says what the stored name already says in the page
    // leaves the stored bytes alone: a page may write a character in two
    // ways (932's NEC and IBM rows), and the way back from the field would
    // pick one.
    const bool from_field = field && !(valid_in_code_page(raw, form.page) &&
                                       code_page_to_utf8(raw, form.page) == *field);
    name_in_page(n, raw, (c.flags & kFlagUtf8) || from_field || n.guessed, form.page);
  }
  // Some writers (bsdtar) begin every name with the archive's own folder.
  n.utf8 = n.shown;
  if (n.name.rfind("./", 0) == 0) n.name.erase(0, 2), n.utf8.erase(0, 2);
  return n;
}

// An extra field taken apart as far as it can be: its fields without the
// Unicode path ones, and the rest, from the first bytes that are no whole
// field on, as they are. No reader looks past such bytes, so a field of ours
// has to go before them to be found.
struct SplitExtra {
  Bytes fields;
  Bytes rest;
};

SplitExtra split_extra(const Bytes& record, std::size_t at, std::size_t size) {
  SplitExtra out;
  std::size_t p = at;
  for (std::size_t n; (n = whole_field(record, p, at + size)) != 0; p += n)
    if (get16(record, p) != kUnicodePathId)
      out.fields.insert(out.fields.end(), record.begin() + p, record.begin() + p + n);
  out.rest.assign(record.begin() + p, record.begin() + at + size);
  return out;
}

// Puts `name` into a local (fixed part 30 bytes) or central (46) record in
// place of its old one, with the records that say which name it is, made
// the same way for both headers: the stub takes a Unicode path record in
// one header only, or two that differ, for damage. In UTF-8 the name is
// marked (bit 11) and carries no such record, which would only repeat it;
// in a page the mark no longer holds, and a non-ASCII name gets a record
// with its UTF-8 form. Any record the input had is dropped.
void rename_record(Bytes& record, std::size_t fixed, const ZipName& name, const NameForm& form) {
  const std::size_t flags_at = fixed == kLocalFixed ? 6 : 8;
  const std::size_t length_at = fixed == kLocalFixed ? 26 : 28;
  const std::size_t old_name = get16(record, length_at), old_extra = get16(record, length_at + 2);
  const SplitExtra old = split_extra(record, fixed + old_name, old_extra);
  Bytes extra = old.fields;
  if (!form.utf8 && !is_ascii(name.name)) {
    const Bytes field = unicode_path_field(name.name, name.utf8);
    if (extra.size() + field.size() + old.rest.size() <= 0xFFFF)
      extra.insert(extra.end(), field.begin(), field.end());
  }
  extra.insert(extra.end(), old.rest.begin(), old.rest.end());
  const std::uint16_t flags = get16(record, flags_at) & ~kFlagUtf8;
  put16(record, flags_at, static_cast<std::uint16_t>(form.utf8 ? flags | kFlagUtf8 : flags));
  put16(record, length_at, static_cast<std::uint16_t>(name.name.size()));
  put16(record, length_at + 2, static_cast<std::uint16_t>(extra.size()));
  record.erase(record.begin() + fixed, record.begin() + fixed + old_name + old_extra);
  record.insert(record.begin() + fixed, extra.begin(), extra.end());
  record.insert(record.begin() + fixed, name.name.begin(), name.name.end());
}

}  // namespace

ArchiveParts read_zip(const Bytes& zip, const NameForm& form, ZipNames reading,
                      std::vector<std::string>* notes) {
  const EndRecord end = find_end_record(zip);
  const std::size_t shift = find_shift(zip, end);
  const std::size_t central_start = end.central_offset + shift;
  const std::vector<CentralEntry> entries = read_central_directory(zip, end, central_start);

  std::vector<LocalRecord> locals;
  for (std::size_t i = 0; i < entries.size(); ++i)
    locals.push_back(read_local(zip, entries[i], i, shift, central_start));
  // Records are kept in file order: that is the order the stub walks them.
  std::sort(locals.begin(), locals.end(),
            [](const LocalRecord& a, const LocalRecord& b) { return a.at < b.at; });
  for (std::size_t i = 1; i < locals.size(); ++i)
    if (locals[i - 1].at + locals[i - 1].size > locals[i].at)
      damaged("the records of " + name_of(zip, entries[locals[i - 1].central]) + " and " +
              name_of(zip, entries[locals[i].central]) + " overlap");

  ArchiveParts parts;
  std::vector<EntryName> names;
  std::vector<std::optional<ArchiveParts::Central>> centrals(entries.size());
  std::size_t guessed = 0;
  std::string first_guess;
  for (const LocalRecord& l : locals) {
    const CentralEntry& c = entries[l.central];
    const ZipName name = name_as_written(zip, c, form, reading);
    // "./" alone is the unzip folder itself: there is nothing to make.
    if (name.name.empty() && name.refused.empty()) continue;
    names.push_back(name);
    check_data(zip, l, c);
    centrals[l.central] = ArchiveParts::Central{
        Bytes(zip.begin() + c.at, zip.begin() + c.at + c.size), parts.locals.size()};
    parts.locals.push_back(walkable_record(zip, l, c));
    // The stub extracts an entry only where its local header and its
    // listing agree on flags, method and time too; a reader shows the
    // central ones, so they are made the local header's, which the stub
    // decrypts and stamps by.
    std::copy(parts.locals.back().begin() + 6, parts.locals.back().begin() + 14,
              centrals[l.central]->bytes.begin() + 8);
    parts.total_size += c.uncompressed;
    if (name.refused.empty()) {
      rename_record(parts.locals.back(), kLocalFixed, name, form);
      rename_record(centrals[l.central]->bytes, kCentralFixed, name, form);
    }
    if (name.guessed && ++guessed == 1) first_guess = name.shown;
    if (c.flags & kFlagEncrypted) parts.encrypted = true;
  }
  check_entry_names(names, form);
  for (auto& c : centrals)
    if (c) parts.centrals.push_back(std::move(*c));
  if (guessed > 0 && notes)
    notes->push_back(std::to_string(guessed) + (guessed == 1 ? " name" : " names") +
                     " without the UTF-8 mark read as UTF-8, such as \"" + first_guess +
                     "\" (--zip-names-in-codepage takes them as code page " +
                     std::to_string(form.page) + " bytes)");
  parts.comment.assign(zip.begin() + end.at + kEndFixed,
                       zip.begin() + end.at + kEndFixed + end.comment_size);
  return parts;
}

}  // namespace mksfx
