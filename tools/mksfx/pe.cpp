// PE header reading and the payload section: see pe.hpp.
#include "pe.hpp"

#include <algorithm>
#include <cstring>

namespace mksfx {

namespace {

// Offsets inside the optional header; the fields mksfx touches sit at the
// same place in PE32 and PE32+.
constexpr std::size_t kOptSizeOfInitializedData = 8;
constexpr std::size_t kOptEntryPoint = 16;
constexpr std::size_t kOptSectionAlignment = 32;
constexpr std::size_t kOptFileAlignment = 36;
constexpr std::size_t kOptSizeOfImage = 56;
constexpr std::size_t kOptSizeOfHeaders = 60;
constexpr std::size_t kOptCheckSum = 64;
// NumberOfRvaAndSizes, then the data directories, differ: PE32+ widened the
// four stack/heap sizes before them to 64 bits.
constexpr std::size_t kOptRvaCount32 = 92;
// This is 92 + 16: the four stack and heap sizes grow from 4 to 8 bytes each in PE32+.
constexpr std::size_t kOptRvaCount64 = 108;
// These are indexes into the data directory array, where each entry is 8 bytes: the RVA, then the
// size.
constexpr std::size_t kResourceDirectory = 2;
constexpr std::size_t kSecurityDirectory = 4;
constexpr std::size_t kRelocationDirectory = 5;

// v & (v - 1) clears the lowest set bit, so only a single-bit value gives zero. For example,
// 0x1000 & 0x0FFF = 0. Zero is refused separately.
bool power_of_two(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

void require(bool ok, const char* what) {
  if (!ok) throw Error(std::string("stub is not a usable PE image: ") + what);
}

// Offsets 8, 12, 16 and 20 of a 40-byte section header are VirtualSize, VirtualAddress,
// SizeOfRawData and PointerToRawData, read in PeSection's field order.
PeSection read_section(const Bytes& b, std::size_t at) {
  return PeSection{get32(b, at + 8), get32(b, at + 12), get32(b, at + 16), get32(b, at + 20)};
}

// This is the slot just past the last existing header. For example, a table at 0x178 with 4
// sections gives 0x178 + 4 * 40 = 0x218.
std::size_t new_header_offset(const PeInfo& pe) {
  return pe.section_table + pe.sections.size() * kSectionHeaderSize;
}

// The new section header goes straight after the last one. That space must
// lie inside SizeOfHeaders, before any section's raw data, and be unused:
// some linkers park bound-import data there, which we must not overwrite.
void check_room_for_section(const Bytes& stub, const PeInfo& pe) {
  const std::size_t at = new_header_offset(pe);
  const std::size_t end = at + kSectionHeaderSize;
  bool room = end <= pe.size_of_headers && end <= stub.size();
  // A section without raw data has no file position to collide with, so it is skipped. The
  // zero-byte test only runs once the slot is known to be inside the file.
  for (const PeSection& s : pe.sections)
    if (s.raw_size != 0 && end > s.raw_offset) room = false;
  if (room)
    for (std::size_t i = at; i < end; ++i)
      if (stub[i] != 0) room = false;
  if (!room) throw Error("stub has no room in its headers for one more section header");
}

// Reads 8 bytes at `at`. parse_pe calls this only after checking that the whole section table lies
// inside the file.
bool is_payload_section(const Bytes& b, std::size_t at) {
  return std::memcmp(&b[at], kPayloadSectionName, sizeof kPayloadSectionName) == 0;
}

std::size_t section_header(const PeInfo& pe, std::size_t index) {
  return pe.section_table + index * kSectionHeaderSize;
}

// What the loader maps of a section.
std::uint32_t mapped_size(const PeSection& s) { return s.virtual_size != 0 ? s.virtual_size : s.raw_size; }

struct Directory {
  std::uint32_t rva, size;
};

// An index at or past NumberOfRvaAndSizes reads as {0, 0}, which every caller treats as no such
// directory.
Directory directory(const Bytes& b, const PeInfo& pe, std::size_t which) {
  if (which >= pe.directory_count) return {0, 0};
  return {get32(b, pe.directories + which * 8), get32(b, pe.directories + which * 8 + 4)};
}

// The subtraction runs only after rva >= virtual_address has been checked, so it cannot wrap. The
// range is half-open: [virtual_address, virtual_address + mapped size).
bool inside(const PeSection& s, std::uint32_t rva) {
  return rva >= s.virtual_address && rva - s.virtual_address < mapped_size(s);
}

// A section after the resource section may only be the base relocations:
// the relocation directory starts it, and no other directory points into it.
void check_movable(const Bytes& stub, const PeInfo& pe, std::size_t index) {
  const PeSection& s = pe.sections[index];
  // The relocation directory must start exactly at this section and the section must hold file
  // data. Any other non-empty directory pointing into it, for instance debug data, pins it in
  // place.
  bool movable = directory(stub, pe, kRelocationDirectory).rva == s.virtual_address &&
                 s.raw_size != 0;
  for (std::size_t d = 0; d < pe.directory_count; ++d) {
    const Directory dir = directory(stub, pe, d);
    if (d != kRelocationDirectory && dir.size != 0 && inside(s, dir.rva)) movable = false;
  }
  if (!movable)
    throw Error("the stub's resource section is followed by a section other than the base "
                "relocations, so it cannot be rebuilt");
}

}  // namespace

// Each check comes before the reads it guards, so every get16 and get32 below stays inside the
// file.
PeInfo parse_pe(const Bytes& stub) {
  require(stub.size() >= 0x40 && stub[0] == 'M' && stub[1] == 'Z', "no MZ header");
  PeInfo pe{};
  // e_lfanew sits at 0x3C. The 0x40 size check above makes this read safe.
  pe.pe_offset = get32(stub, 0x3C);
  // 24 bytes: the 4-byte signature and the 20-byte COFF header, which holds NumberOfSections at +6
  // and SizeOfOptionalHeader at +20.
  require(in_range(stub.size(), pe.pe_offset, 24) &&
              std::memcmp(&stub[pe.pe_offset], "PE\0\0", 4) == 0,
          "no PE signature");
  const std::uint16_t section_count = get16(stub, pe.pe_offset + 6);
  const std::uint16_t optional_size = get16(stub, pe.pe_offset + 20);
  pe.optional_offset = pe.pe_offset + 24;
  require(in_range(stub.size(), pe.optional_offset, optional_size), "optional header truncated");

  const std::uint16_t magic = optional_size >= 2 ? get16(stub, pe.optional_offset) : 0;
  require(magic == 0x10B || magic == 0x20B, "neither PE32 nor PE32+");
  pe.pe32plus = magic == 0x20B;
  const std::size_t rva_count_at = pe.pe32plus ? kOptRvaCount64 : kOptRvaCount32;
  // Also leaves room for the 4-byte NumberOfRvaAndSizes field itself.
  require(optional_size >= rva_count_at + 4, "optional header too short");
  const std::uint32_t rva_count = get32(stub, pe.optional_offset + rva_count_at);
  // Dividing instead of multiplying keeps a huge count from overflowing. For example, a PE32
  // header of 224 bytes allows (224 - 92 - 4) / 8 = 16 directories.
  require(rva_count <= (optional_size - rva_count_at - 4) / 8, "data directories truncated");

  pe.directories = pe.optional_offset + rva_count_at + 4;
  pe.directory_count = rva_count;
  pe.entry_point = get32(stub, pe.optional_offset + kOptEntryPoint);
  pe.section_alignment = get32(stub, pe.optional_offset + kOptSectionAlignment);
  pe.file_alignment = get32(stub, pe.optional_offset + kOptFileAlignment);
  pe.size_of_headers = get32(stub, pe.optional_offset + kOptSizeOfHeaders);
  require(power_of_two(pe.section_alignment) && power_of_two(pe.file_alignment),
          "bad alignment");

  // The section table follows the optional header at its declared size, not at a fixed offset.
  pe.section_table = pe.optional_offset + optional_size;
  require(section_count > 0, "no sections");
  require(in_range(stub.size(), pe.section_table,
                   static_cast<std::uint64_t>(section_count) * kSectionHeaderSize),
          "section table truncated");
  for (std::size_t i = 0; i < section_count; ++i) {
    const std::size_t at = pe.section_table + i * kSectionHeaderSize;
    // This refusal keeps mksfx from extending its own output a second time.
    if (is_payload_section(stub, at))
      throw Error("stub already carries a payload section (is it a finished self-extractor?)");
    const PeSection s = read_section(stub, at);
    // Only sections with file data need their raw range inside the file.
    require(s.raw_size == 0 || in_range(stub.size(), s.raw_offset, s.raw_size),
            "section data past the end of the file");
    pe.sections.push_back(s);
  }

  // A signature would no longer match once the payload is added; it is the
  // finished self-extractor that has to be signed.
  if (rva_count > kSecurityDirectory &&
      get32(stub, pe.optional_offset + rva_count_at + 4 + kSecurityDirectory * 8 + 4) != 0)
    throw Error("stub is signed: sign the finished self-extractor instead");

  // This runs last, because it needs the section list and SizeOfHeaders.
  check_room_for_section(stub, pe);
  return pe;
}

std::size_t checksum_field(const PeInfo& pe) { return pe.optional_offset + kOptCheckSum; }

void add_payload_section(Bytes& image, const PeInfo& pe, std::uint32_t raw_offset,
                         std::uint32_t mapped_size, std::uint32_t raw_size) {
  // The loader maps VirtualSize bytes of a section, or SizeOfRawData when
  // VirtualSize is zero; the new section starts on the next aligned address.
  std::uint64_t end = 0;
  // This finds the highest mapped end. For example, a section at 0x5000 with VirtualSize 0x1234
  // ends at 0x6234. With an alignment of 0x1000, va becomes 0x7000, and a mapped_size of 0x2800
  // gives an image size of 0xA000.
  for (const PeSection& s : pe.sections)
    end = std::max<std::uint64_t>(
        end, static_cast<std::uint64_t>(s.virtual_address) +
                 (s.virtual_size != 0 ? s.virtual_size : s.raw_size));
  const std::uint64_t va = align_up(end, pe.section_alignment);
  const std::uint64_t image_size = align_up(va + mapped_size, pe.section_alignment);
  // SizeOfImage is a 32-bit field.
  if (image_size > 0xFFFFFFFFu) throw Error("self-extractor image would be 4 GiB or more");

  // This is the slot parse_pe found free. pe describes the stub, so sections.size() is the count
  // before this section is added.
  const std::size_t at = new_header_offset(pe);
  std::memcpy(&image[at], kPayloadSectionName, sizeof kPayloadSectionName);
  put32(image, at + 8, mapped_size);
  put32(image, at + 12, static_cast<std::uint32_t>(va));
  put32(image, at + 16, raw_size);
  put32(image, at + 20, raw_offset);
  put32(image, at + 24, 0);  // PointerToRelocations
  put32(image, at + 28, 0);  // PointerToLinenumbers
  put16(image, at + 32, 0);  // NumberOfRelocations
  put16(image, at + 34, 0);  // NumberOfLinenumbers
  put32(image, at + 36, kPayloadCharacteristics);

  // NumberOfSections grows by one to take in the new header.
  put16(image, pe.pe_offset + 6, static_cast<std::uint16_t>(pe.sections.size() + 1));
  put32(image, pe.optional_offset + kOptSizeOfImage, static_cast<std::uint32_t>(image_size));
}

ResourceSection find_resource_section(const Bytes& stub, const PeInfo& pe) {
  const Directory dir = directory(stub, pe, kResourceDirectory);
  // index starts as "not found". Only a section starting exactly at the directory's RVA and
  // holding file data matches, and with several matches the last one wins.
  std::size_t index = pe.sections.size();
  for (std::size_t i = 0; i < pe.sections.size(); ++i)
    if (dir.size != 0 && pe.sections[i].virtual_address == dir.rva && pe.sections[i].raw_size != 0)
      index = i;
  if (index == pe.sections.size())
    throw Error("the stub has no resource section of its own to rebuild");
  const PeSection& res = pe.sections[index];
  // Every later section must follow directly in the file, so file_end walks their raw data. It
  // must then land exactly on the file's end, because the file is cut at the resources and
  // rebuilt.
  std::uint64_t file_end = std::uint64_t{res.raw_offset} + res.raw_size;
  for (std::size_t i = index + 1; i < pe.sections.size(); ++i) {
    check_movable(stub, pe, i);
    if (pe.sections[i].raw_offset != file_end || pe.sections[i].virtual_address < res.virtual_address)
      throw Error("the stub's sections after its resources are not in file order");
    file_end += pe.sections[i].raw_size;
  }
  if (file_end != stub.size())
    throw Error("the stub holds data after its last section; its resources cannot be rebuilt");
  return {index, res.virtual_address,
          Bytes(stub.begin() + res.raw_offset, stub.begin() + res.raw_offset + res.raw_size)};
}

Bytes replace_resource_section(const Bytes& stub, const PeInfo& pe, const Bytes& resources) {
  const std::size_t index = find_resource_section(stub, pe).index;
  const PeSection& res = pe.sections[index];
  // The raw size is padded to the file alignment. For example, 0x1234 bytes with alignment 0x200
  // gives 0x1400.
  const std::uint64_t raw_size = align_up(resources.size(), pe.file_alignment);
  if (resources.empty() || res.raw_offset + raw_size > 0x7FFFFFFFu)
    throw Error("the rebuilt resources are too large");
  // old_next and new_next are the first aligned addresses after the resource section, before and
  // after the change. For example, VA 0x8000 with an old size of 0x900 and a new size of 0x1500 at
  // alignment 0x1000 gives 0x9000 and 0xA000, so relocations at 0x9000 move to 0xA000.
  const std::uint64_t old_next = align_up(std::uint64_t{res.virtual_address} + mapped_size(res),
                                          pe.section_alignment);
  const std::uint64_t new_next = align_up(std::uint64_t{res.virtual_address} + resources.size(),
                                          pe.section_alignment);

  // The headers and all data before the resources are copied unchanged, then the new resources are
  // added, zero-padded to raw_size.
  Bytes out(stub.begin(), stub.begin() + res.raw_offset);
  out.insert(out.end(), resources.begin(), resources.end());
  out.resize(res.raw_offset + raw_size, 0);
  std::size_t at = section_header(pe, index);
  // VirtualSize takes the exact length and SizeOfRawData the padded one. The directory's RVA
  // stays, since the section's address does not change.
  put32(out, at + 8, static_cast<std::uint32_t>(resources.size()));
  put32(out, at + 16, static_cast<std::uint32_t>(raw_size));
  put32(out, pe.directories + kResourceDirectory * 8 + 4, static_cast<std::uint32_t>(resources.size()));
  std::uint64_t image_end = new_next;
  // Sections before the resources keep their places but still bound SizeOfImage.
  for (std::size_t i = 0; i < index; ++i)
    image_end = std::max(image_end, align_up(std::uint64_t{pe.sections[i].virtual_address} +
                                                 mapped_size(pe.sections[i]),
                                             pe.section_alignment));
  for (std::size_t i = index + 1; i < pe.sections.size(); ++i) {
    const PeSection& s = pe.sections[i];
    const std::uint64_t va = s.virtual_address - old_next + new_next;
    at = section_header(pe, i);
    put32(out, at + 12, static_cast<std::uint32_t>(va));
    // Each moved section's raw data starts at the current end of out, so the sections stay back to
    // back in the file.
    put32(out, at + 20, static_cast<std::uint32_t>(out.size()));
    out.insert(out.end(), stub.begin() + s.raw_offset, stub.begin() + s.raw_offset + s.raw_size);
    // check_movable made sure this section is where the relocation directory starts, so the
    // directory follows it.
    put32(out, pe.directories + kRelocationDirectory * 8, static_cast<std::uint32_t>(va));
    image_end = std::max(image_end, align_up(va + mapped_size(s), pe.section_alignment));
  }
  if (image_end > 0xFFFFFFFFu) throw Error("the rebuilt resources are too large");
  put32(out, pe.optional_offset + kOptSizeOfImage, static_cast<std::uint32_t>(image_end));
  const std::size_t init_at = pe.optional_offset + kOptSizeOfInitializedData;
  // The result is cast to 32 bits, so it wraps, and a shrinking section lowers the total
  // correctly. For example, 0x3000 + 0x1400 - 0x1000 = 0x3400.
  put32(out, init_at, static_cast<std::uint32_t>(get32(out, init_at) + raw_size - res.raw_size));
  return out;
}

// The image checksum: the file as little-endian 16-bit words (an odd last
// byte counts as a word of its own), the CheckSum field read as zero, added
// with the carries folded back in, then the file length added.
std::uint32_t pe_checksum(const Bytes& image, std::size_t checksum_at) {
  const std::size_t n = image.size();
  auto byte = [&](std::size_t i) -> std::uint32_t {
    // Reading past the end as zero pairs an odd last byte with a zero high byte. The four CheckSum
    // bytes read as zero too.
    if (i >= n || (i >= checksum_at && i < checksum_at + 4)) return 0;
    return image[i];
  };
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < n; i += 2) {
    sum += byte(i) | (byte(i + 1) << 8);
    // The carry is folded back after each add. For example, 0xFFFF + 0x0002 = 0x10001 becomes
    // 0x0001 + 0x1 = 0x0002.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  // The length is added after the last fold, and the result is not folded again.
  return sum + static_cast<std::uint32_t>(n);
}

}  // namespace mksfx
