// The stub's parameter block: a 60-byte array in the stub's writable data
// that mksfx locates by its signature and fills in. This module knows the
// field layout and the flag values; deciding what goes into the fields is
// image.cpp's job.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bytes.hpp"

namespace mksfx {

constexpr std::size_t kParamBlockSize = 60;
constexpr std::uint8_t kParamSignature[8] = {0x4B, 0x52, 0x56, 0x01, 0x73, 0x66, 0x78, 0x02};

// Field offsets from the first signature byte; all little-endian.
constexpr std::size_t kPbStubCrc = 0x08;
constexpr std::size_t kPbArchiveOffset = 0x0C;
constexpr std::size_t kPbHeaderStringsOffset = 0x10;
constexpr std::size_t kPbEndRecordOffset = 0x14;
constexpr std::size_t kPbTotalSize = 0x18;
constexpr std::size_t kPbFlags = 0x1C;
constexpr std::size_t kPbCompleteMarker = 0x2A;
// A reserved field the stub never reads. mksfx uses it to keep the PE
// checksum independent of StubCrc (see seal_image in image.cpp); it is zero
// unless the CRC region covers the PE CheckSum field.
constexpr std::size_t kPbChecksumFixup = 0x30;
constexpr std::size_t kPbExpectedEntryPoint = 0x36;  // unaligned on purpose

constexpr std::uint16_t kCompleteMarker = 0xFFFF;

constexpr std::uint32_t SFX_OVERWRITE = 0x2;
constexpr std::uint32_t SFX_CUSTOM_CAPTION = 0x10;
constexpr std::uint32_t SFX_ENCRYPTED = 0x100;
constexpr std::uint32_t SFX_AUTO = 0x200;
constexpr std::uint32_t SFX_CRC_AFTER_HEADERS = 0x800;
constexpr std::uint32_t SFX_SPANNED = 0x1000;
constexpr std::uint32_t SFX_SPANNED_EXE = 0x8000;
constexpr std::uint32_t SFX_RUN_COMMAND = 0x10000;  // string 2 is the after-unzip command
constexpr std::uint32_t SFX_INSTALL_VERB = 0x20000;
constexpr std::uint32_t SFX_SETUP_TITLE = 0x40000;
constexpr std::uint32_t SFX_STARTUP_QUESTION = 0x80000;
constexpr std::uint32_t SFX_OK_CANCEL = 0x100000;
constexpr std::uint32_t SFX_SILENT = 0x200000;       // silent mode unless the command line says otherwise
constexpr std::uint32_t SFX_WAIT = 0x400000;         // wait for the after-unzip command, exit with its code
constexpr std::uint32_t SFX_TEMP_FOLDER = 0x800000;  // unzip to a new temporary folder, run, remove; with SFX_WAIT

// With SFX_CRC_AFTER_HEADERS the CRC region starts this far past e_lfanew:
// the PE32 headers' length, used as it is for PE32+ as well.
constexpr std::size_t kCrcAfterHeadersSkip = 248;

struct ParamFields {
  std::uint32_t archive_offset;
  std::uint32_t header_strings_offset;
  std::uint32_t end_record_offset;
  std::uint32_t total_size;
  std::uint32_t flags;
  std::uint32_t expected_entry_point;
};

// Offset of the block in the stub file. Refuses a stub in which the
// signature is missing, occurs more than once, or leaves no room for the
// whole block.
std::size_t find_param_block(const Bytes& stub);

// Writes every field of the block at `at`: the given values, StubCrc and
// the checksum fix-up as zero, reserved fields zero, CompleteMarker set.
void write_param_block(Bytes& image, std::size_t at, const ParamFields& fields);

}  // namespace mksfx
