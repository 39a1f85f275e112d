// The stub's parameter block: see paramblock.hpp.
#include "paramblock.hpp"

#include <algorithm>
#include <cstring>

namespace mksfx {

// The second search starts one byte past the first hit, so any other occurrence counts, even one
// overlapping the first. The range check then makes sure all 60 bytes of the block lie inside the
// file before anything is written there.
std::size_t find_param_block(const Bytes& stub) {
  const auto first = std::begin(kParamSignature), last = std::end(kParamSignature);
  const auto hit = std::search(stub.begin(), stub.end(), first, last);
  if (hit == stub.end()) throw Error("stub has no parameter block (signature not found)");
  if (std::search(hit + 1, stub.end(), first, last) != stub.end())
    throw Error("stub has more than one parameter block signature");
  const std::size_t at = static_cast<std::size_t>(hit - stub.begin());
  if (!in_range(stub.size(), at, kParamBlockSize))
    throw Error("stub's parameter block is cut off by the end of the file");
  return at;
}

void write_param_block(Bytes& image, std::size_t at, const ParamFields& fields) {
  // Zeroes everything after the 8 signature bytes first, so StubCrc, the checksum fix-up and every
  // reserved field end up zero. The signature itself is kept.
  std::fill(image.begin() + at + sizeof kParamSignature, image.begin() + at + kParamBlockSize, 0);
  put32(image, at + kPbArchiveOffset, fields.archive_offset);
  put32(image, at + kPbHeaderStringsOffset, fields.header_strings_offset);
  put32(image, at + kPbEndRecordOffset, fields.end_record_offset);
  put32(image, at + kPbTotalSize, fields.total_size);
  put32(image, at + kPbFlags, fields.flags);
  put16(image, at + kPbCompleteMarker, kCompleteMarker);
  put32(image, at + kPbExpectedEntryPoint, fields.expected_entry_point);
}

}  // namespace mksfx
