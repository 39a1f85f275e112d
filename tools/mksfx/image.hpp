// Putting a self-extractor together: the stub, then the payload section
// (header strings, the archive, zero fill), the parameter block filled in,
// and the PE checksum and StubCrc sealed last. Knows the order things must be
// done in; the formats themselves live in pe, paramblock, headerstrings and
// zipout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bytes.hpp"
#include "headerstrings.hpp"
#include "paramblock.hpp"
#include "pe.hpp"
#include "sink.hpp"
#include "zipout.hpp"

namespace mksfx {

struct ImageSettings {
  HeaderTexts texts;
  std::uint32_t flags = 0;  // SfxFlags as stored, SFX_* from paramblock.hpp
  bool stub_crc = true;     // false: StubCrc 0, the stub skips its check
};

// What went into an image, for the summary.
struct ImageSummary {
  std::size_t entries;
  std::uint64_t total_size;    // of the entries, extracted
  std::uint64_t archive_size;  // as stored
  std::uint64_t image_size;
};

// Writes the whole image to an empty sink: the stub, the header strings,
// the archive (its entries read and compressed piece by piece), the zero
// fill; then the stub's headers and parameter block, sealed.
ImageSummary write_image(Sink& sink, const Bytes& stub, const ArchiveParts& archive,
                         const ImageSettings& settings, Progress* progress = nullptr);

// write_image into memory.
Bytes make_image(const Bytes& stub, const ArchiveParts& archive, const ImageSettings& settings);

// Where things go in an image made from `stub`, before the archive is known.
struct ImagePlan {
  PeInfo pe;
  std::size_t block;  // the parameter block
  Bytes strings;      // the header strings
  std::uint64_t strings_at;
  std::uint64_t archive_at;
};
ImagePlan plan_image(const Bytes& stub, const ImageSettings& settings);

// The payload section's raw size with `archive_size` bytes of archive.
std::uint64_t payload_raw_size(const ImagePlan& plan, std::uint64_t archive_size);

// The stub with the payload section (header strings, `archive`, zero fill),
// the block filled from `fields` and the image sealed.
Bytes finish_image(const Bytes& stub, const ImagePlan& plan, const Bytes& archive,
                   const ParamFields& fields, const ImageSettings& settings);

// Where the StubCrc region starts: 0, or past the headers when the flags
// ask for it. It ends at ArchiveOffset.
std::size_t crc_region_start(const PeInfo& pe, std::uint32_t flags);

// Sets StubCrc (unless `stub_crc` is false) and the PE CheckSum in `head`,
// the first bytes of a finished image of `file_size` bytes whose other bytes
// are all final and sum to `tail_sum` (sink.hpp); the StubCrc region ends
// inside the head, and its StubCrc, checksum fix-up and CheckSum fields are
// zero.
void seal_image(Bytes& head, const PeInfo& pe, std::size_t block, std::size_t region_start,
                std::size_t region_end, bool stub_crc, std::uint64_t tail_sum,
                std::uint64_t file_size);

}  // namespace mksfx
