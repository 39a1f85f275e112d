// Putting a self-extractor together: see image.hpp.
#include "image.hpp"

#include "paramblock.hpp"
#include "sink.hpp"

namespace mksfx {

namespace {

void check_block_in_section(const PeInfo& pe, std::size_t block) {
  for (const PeSection& s : pe.sections)
    if (block >= s.raw_offset && block + kParamBlockSize <= std::uint64_t{s.raw_offset} + s.raw_size)
      return;
  throw Error("stub's parameter block is not inside any section");
}

std::uint32_t crc_with_field_zeroed(const Bytes& image, std::size_t start, std::size_t end,
                                    std::size_t field) {
  Bytes region(image.begin() + start, image.begin() + end);
  if (field >= start && field + 4 <= end) put32(region, field - start, 0);
  return crc32_of(region.data(), region.size());
}

// The PE checksum of a file that begins with `head` (its CheckSum field at
// `sum_at` read as zero) and goes on with bytes whose word sum is
// `tail_sum`, `file_size` bytes in all.
std::uint32_t checksum_of(const Bytes& head, std::size_t sum_at, std::uint64_t tail_sum,
                          std::uint64_t file_size) {
  const std::uint64_t field = word_sum_of(&head.at(sum_at), 4, sum_at);
  return pe_checksum_from_sum(word_sum_of(head.data(), head.size(), 0) - field + tail_sum,
                              file_size);
}

// Sum of two 16-bit words of a u32, as the PE checksum sees them.
std::uint32_t word_sum(std::uint32_t v) { return (v & 0xFFFF) + (v >> 16); }

// Finds a fix-up value F for the reserved field such that, with the region's
// CRC written as StubCrc and F as the fix-up, the four words of the two
// fields add up to 0 modulo 0xFFFF: then the PE checksum of the image is the
// same as with both fields zero.
//
// CRC-32 is affine over GF(2): flipping bits of the fix-up flips the CRC by
// the XOR of one fixed value per flipped bit, so every candidate F costs a
// few XORs instead of a pass over the region. Each F succeeds with a chance
// of about 1 in 65535; 2^24 tries without a hit would mean a bug, not bad
// luck.
struct Sealing {
  std::uint32_t crc;
  std::uint32_t fixup;
};

Sealing find_fixup(Bytes& image, std::size_t block, std::size_t start, std::size_t end) {
  const std::size_t crc_at = block + kPbStubCrc, fixup_at = block + kPbChecksumFixup;
  const std::uint32_t base = crc_with_field_zeroed(image, start, end, crc_at);
  std::uint32_t flip[32];
  for (int bit = 0; bit < 32; ++bit) {
    put32(image, fixup_at, 1u << bit);
    flip[bit] = crc_with_field_zeroed(image, start, end, crc_at) ^ base;
  }
  put32(image, fixup_at, 0);
  for (std::uint32_t fixup = 0; fixup < (1u << 24); ++fixup) {
    std::uint32_t crc = base;
    for (int bit = 0; bit < 32; ++bit)
      if (fixup & (1u << bit)) crc ^= flip[bit];
    // StubCrc 0 would switch the stub's check off.
    if (crc != 0 && (word_sum(crc) + word_sum(fixup)) % 0xFFFF == 0) return {crc, fixup};
  }
  throw Error("internal error: no checksum fix-up found");
}

}  // namespace

std::size_t crc_region_start(const PeInfo& pe, std::uint32_t flags) {
  return (flags & SFX_CRC_AFTER_HEADERS) ? pe.pe_offset + kCrcAfterHeadersSkip : 0;
}

// StubCrc covers the region with its own field read as zero; the PE checksum
// covers the whole file with the CheckSum field read as zero. When the
// region also covers the CheckSum field, each depends on the other:
//   1. the PE checksum is computed with StubCrc and the fix-up still zero
//      and written;
//   2. StubCrc and the fix-up are then chosen together (find_fixup) so that
//      StubCrc is the CRC of the region as it finally is, CheckSum included,
//      while the two fields' contribution to the PE checksum stays what it
//      was in step 1.
// When the region leaves the CheckSum field out (SFX_CRC_AFTER_HEADERS),
// there is no loop: StubCrc first, then the PE checksum.
// Both results are checked afterwards; a mismatch is a bug and is reported.
void seal_image(Bytes& head, const PeInfo& pe, std::size_t block, std::size_t region_start,
                std::size_t region_end, bool stub_crc, std::uint64_t tail_sum,
                std::uint64_t file_size) {
  const std::size_t sum_at = checksum_field(pe);
  const std::size_t crc_at = block + kPbStubCrc;
  const bool covers_checksum = sum_at + 4 > region_start && sum_at < region_end;
  const auto checksum = [&] { return checksum_of(head, sum_at, tail_sum, file_size); };
  if (stub_crc && covers_checksum) {
    put32(head, sum_at, checksum());
    const Sealing s = find_fixup(head, block, region_start, region_end);
    put32(head, block + kPbChecksumFixup, s.fixup);
    put32(head, crc_at, s.crc);
  } else {
    if (stub_crc) put32(head, crc_at, crc_with_field_zeroed(head, region_start, region_end, crc_at));
    put32(head, sum_at, checksum());
  }
  if (get32(head, sum_at) != checksum() ||
      (stub_crc && get32(head, crc_at) != crc_with_field_zeroed(head, region_start, region_end, crc_at)))
    throw Error("internal error: the image did not seal");
}

ImagePlan plan_image(const Bytes& stub, const ImageSettings& settings) {
  ImagePlan plan;
  plan.pe = parse_pe(stub);
  plan.block = find_param_block(stub);
  check_block_in_section(plan.pe, plan.block);
  plan.strings = build_header_strings(settings.texts);
  plan.strings_at = align_up(stub.size(), plan.pe.file_alignment);
  plan.archive_at = plan.strings_at + plan.strings.size();
  if (plan.archive_at >= 0xFFFF0000ull) throw Error("self-extractor would be 4 GiB or more");
  return plan;
}

std::uint64_t payload_raw_size(const ImagePlan& plan, std::uint64_t archive_size) {
  return align_up(plan.strings.size() + archive_size, plan.pe.file_alignment);
}

namespace {

// The stub, the zero fill to the payload section and the header strings:
// the image up to its archive.
Bytes image_head(const Bytes& stub, const ImagePlan& plan) {
  Bytes head = stub;
  head.resize(plan.strings_at, 0);
  head.insert(head.end(), plan.strings.begin(), plan.strings.end());
  return head;
}

// Once the archive and the zero fill after it are in `sink`, after `head`
// as it was appended: records the payload section, fills the block, seals
// the image and writes the head again as it now is.
void finish_head(Sink& sink, const Bytes& head, const ImagePlan& plan, const ParamFields& fields,
                 const ImageSettings& settings) {
  Bytes final_head = head;
  // Only the header strings are given room in memory. The stub reads its
  // payload from the file, never from the mapped image; a section as large as
  // the archive would make the loader reserve that much address space in a
  // 32-bit process (an archive of a gigabyte or two could not start at all),
  // and a loader that reads sections whole (Wine's) would read the whole
  // archive before the stub's first instruction.
  add_payload_section(final_head, plan.pe, static_cast<std::uint32_t>(plan.strings_at),
                      static_cast<std::uint32_t>(plan.strings.size()),
                      static_cast<std::uint32_t>(sink.size - plan.strings_at));
  write_param_block(final_head, plan.block, fields);
  put32(final_head, checksum_field(plan.pe), 0);
  const std::uint64_t tail_sum = sink.word_sum - word_sum_of(head.data(), head.size(), 0);
  seal_image(final_head, plan.pe, plan.block, crc_region_start(plan.pe, fields.flags),
             fields.archive_offset, settings.stub_crc, tail_sum, sink.size);
  sink_rewrite(sink, 0, head, final_head);
}

ParamFields image_fields(const ImagePlan& plan, const ArchiveParts& archive,
                         const ImageSettings& settings) {
  ParamFields fields{};
  fields.archive_offset = static_cast<std::uint32_t>(plan.archive_at);
  fields.header_strings_offset = static_cast<std::uint32_t>(plan.strings_at);
  fields.total_size = static_cast<std::uint32_t>(archive.total_size);
  // The stub asks for the password before its first run only with this bit.
  fields.flags = settings.flags | (archive.encrypted ? SFX_ENCRYPTED : 0);
  fields.expected_entry_point = plan.pe.entry_point;
  return fields;
}

}  // namespace

Bytes finish_image(const Bytes& stub, const ImagePlan& plan, const Bytes& archive,
                   const ParamFields& fields, const ImageSettings& settings) {
  Bytes image;
  Sink sink = memory_sink(image);
  const Bytes head = image_head(stub, plan);
  sink_append(sink, head.data(), head.size());
  sink_append(sink, archive.data(), archive.size());
  sink_append_zeros(sink, plan.strings_at + payload_raw_size(plan, archive.size()) - sink.size);
  finish_head(sink, head, plan, fields, settings);
  return image;
}

ImageSummary write_image(Sink& sink, const Bytes& stub, const ArchiveParts& archive,
                         const ImageSettings& settings, Progress* progress) {
  if (entry_count(archive) == 0) throw Error("nothing to put in the self-extractor: no entries");
  if (archive.total_size > 0xFFFFFFFFull)
    throw Error("the entries come to 4 GiB or more when extracted");
  const ImagePlan plan = plan_image(stub, settings);
  // Known before anything is read when nothing is compressed; otherwise the
  // archive is measured as it is written.
  if (archive.level == 0 && plan.archive_at + largest_archive_size(archive) >= 0xFFFF0000ull)
    throw Error("self-extractor would be 4 GiB or more");

  const Bytes head = image_head(stub, plan);
  sink_append(sink, head.data(), head.size());
  const WrittenArchive zip = write_archive(sink, archive, plan.archive_at, progress);
  // ZIP readers that look past the end record (7-Zip) warn about the zero
  // fill after it, so the fill is made part of the archive comment where the
  // comment length allows. The bytes stay zeros.
  const std::uint64_t fill = payload_raw_size(plan, zip.size) - plan.strings.size() - zip.size;
  const std::size_t comment = archive.comment.size();
  if (comment + fill <= 0xFFFF) {
    Bytes old_length, new_length;
    append16(old_length, static_cast<std::uint16_t>(comment));
    append16(new_length, static_cast<std::uint16_t>(comment + fill));
    sink_rewrite(sink, sink.size - comment - 2, old_length, new_length);
  }
  sink_append_zeros(sink, fill);

  ParamFields fields = image_fields(plan, archive, settings);
  fields.end_record_offset = static_cast<std::uint32_t>(zip.end_record);
  finish_head(sink, head, plan, fields, settings);
  return {entry_count(archive), archive.total_size, zip.size, sink.size};
}

Bytes make_image(const Bytes& stub, const ArchiveParts& archive, const ImageSettings& settings) {
  Bytes image;
  Sink sink = memory_sink(image);
  write_image(sink, stub, archive, settings);
  return image;
}

}  // namespace mksfx
