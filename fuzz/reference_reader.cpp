#include "fuzz/reference_reader.h"

#include <iconv.h>
#include <stdint.h>
#include <zlib.h>

namespace {

uint32_t Get16(const std::string &s, size_t at) {
  return (uint8_t)s[at] | (uint32_t)(uint8_t)s[at + 1] << 8;
}
uint32_t Get32(const std::string &s, size_t at) { return Get16(s, at) | Get16(s, at + 2) << 16; }

bool Fits(const std::string &s, uint64_t at, uint64_t n) { return at <= s.size() && n <= s.size() - at; }

bool Inflated(const std::string &packed, uint32_t expected, std::string *out) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  out->assign(expected, '\0');
  z.next_in = (Bytef *)packed.data();
  z.avail_in = (uInt)packed.size();
  z.next_out = (Bytef *)&(*out)[0];
  z.avail_out = expected;
  int result = expected ? inflate(&z, Z_FINISH) : Z_STREAM_END;
  if (!expected) {
    // Nothing expected: the stream must still end without output.
    char spare;
    z.next_out = (Bytef *)&spare;
    z.avail_out = 1;
    result = inflate(&z, Z_FINISH);
  }
  bool whole = result == Z_STREAM_END && z.total_out == expected;
  inflateEnd(&z);
  return whole;
}

// The UTF-8 name of a Unicode path record (0x7075, version 1) in the
// extra field at `at`, where the record's CRC-32 is the stored name's.
bool RecordedName(const std::string &file, size_t at, size_t size, const std::string &stored,
                  std::string *utf8) {
  for (size_t p = at; p + 4 <= at + size;) {
    uint32_t id = Get16(file, p), n = Get16(file, p + 2);
    if (p + 4 + n > at + size) return false;
    if (id == 0x7075 && n >= 5 && (uint8_t)file[p + 4] == 1 &&
        Get32(file, p + 5) == crc32(0, (const Bytef *)stored.data(), (uInt)stored.size())) {
      *utf8 = file.substr(p + 9, n - 5);
      return true;
    }
    p += 4 + n;
  }
  return false;
}

// UTF-8 in code page 1252, where every character has its own byte there;
// as it was otherwise (no file of that name can be made).
std::string InPage1252(const std::string &utf8) {
  iconv_t cd = iconv_open("CP1252", "UTF-8");
  if (cd == (iconv_t)-1) return utf8;
  std::string out(utf8.size() + 1, '\0');
  char *src = (char *)utf8.data(), *dst = &out[0];
  size_t left = utf8.size(), room = out.size();
  bool whole = iconv(cd, &src, &left, &dst, &room) != (size_t)-1 && left == 0;
  iconv_close(cd);
  out.resize(out.size() - room);
  return whole ? out : utf8;
}

}  // namespace

bool ReadReference(const std::string &file, std::vector<ReferenceEntry> *entries) {
  entries->clear();
  if (file.size() < 22) return false;
  size_t lowest = file.size() - 22 > 65535 ? file.size() - 22 - 65535 : 0;
  size_t end = std::string::npos;
  for (size_t at = file.size() - 22 + 1; at-- > lowest;)
    if (file.compare(at, 4, "PK\5\6", 4) == 0) {
      end = at;
      break;
    }
  if (end == std::string::npos) return false;
  uint32_t count = Get16(file, end + 10), size = Get32(file, end + 12),
           offset = Get32(file, end + 16);
  if (size > end || offset > end - size) return false;
  uint64_t shift = end - size - offset;
  size_t at = end - size;
  for (uint32_t i = 0; i < count; i++) {
    if (!Fits(file, at, 46) || file.compare(at, 4, "PK\1\2", 4) != 0) return false;
    uint32_t flags = Get16(file, at + 8), method = Get16(file, at + 10);
    uint32_t packedSize = Get32(file, at + 20), unpackedSize = Get32(file, at + 24);
    uint32_t nameLength = Get16(file, at + 28);
    uint64_t next = (uint64_t)at + 46 + nameLength + Get16(file, at + 30) + Get16(file, at + 32);
    uint64_t local = Get32(file, at + 42) + shift;
    if (!Fits(file, at + 46, nameLength) || next > end || !Fits(file, local, 30) ||
        file.compare(local, 4, "PK\3\4", 4) != 0)
      return false;
    ReferenceEntry e;
    e.name = file.substr(at + 46, nameLength);
    // A reader shows a name marked UTF-8, or the one its Unicode path
    // record gives, in the page's characters: 1252, the page the runs
    // compared here have.
    std::string utf8;
    if ((flags & 0x800) ||
        RecordedName(file, at + 46 + nameLength, Get16(file, at + 30), e.name, &utf8))
      e.name = InPage1252((flags & 0x800) ? e.name : utf8);
    e.encrypted = (flags & 1) != 0;
    uint64_t data = local + 30 + Get16(file, local + 26) + Get16(file, local + 28);
    if (!Fits(file, data, packedSize)) return false;
    std::string packed = file.substr(data, packedSize);
    if (!e.encrypted && method == 0 && packedSize == unpackedSize) {
      e.data = packed;
      e.decoded = true;
    } else if (!e.encrypted && method == 8) {
      e.decoded = Inflated(packed, unpackedSize, &e.data);
    }
    entries->push_back(e);
    at = next;
  }
  return true;
}
