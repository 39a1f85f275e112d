// Whole images: the parameter block, the payload section's contents and the
// two checksums, checked against independent code.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "image.hpp"
#include "paramblock.hpp"
#include "support.hpp"

using namespace mksfx;
using namespace mksfx_test;

namespace {

// Three entries: a 1000-byte file, a folder and a five-byte file inside it, so the file data
// totals 1005 bytes and the folder adds none.
ArchiveParts sample_archive() {
  std::vector<Entry> entries(3);
  entries[0].name = "a.txt";
  entries[0].data.assign(1000, 'a');
  entries[1].name = "dir/";
  entries[1].folder = true;
  entries[2].name = "dir/b.bin";
  entries[2].data = {1, 2, 3, 4, 5};
  return build_archive(entries, 6);
}

// File offset of a parameter block field: the image keeps the stub's bytes where they were, so the
// block stays at kFakeBlockOffset.
std::size_t block_field(std::size_t field) { return kFakeBlockOffset + field; }

// pe32plus, region after the headers, StubCrc wanted
using Variant = std::tuple<bool, bool, bool>;

// Runs each test over the three flags of Variant; the Combine below gives all eight combinations.
class ImageVariants : public ::testing::TestWithParam<Variant> {};

TEST_P(ImageVariants, FieldsAndChecksumsAreRight) {
  const auto [plus, after_headers, with_crc] = GetParam();
  const Bytes stub = make_fake_pe({plus});
  ImageSettings settings;
  settings.texts.folder = "C:\\Target";
  settings.texts.caption = "Cap";
  settings.flags = SFX_OVERWRITE | SFX_CUSTOM_CAPTION | (after_headers ? SFX_CRC_AFTER_HEADERS : 0);
  settings.stub_crc = with_crc;
  const ArchiveParts parts = sample_archive();
  const Bytes image = make_image(stub, parts, settings);

  // The finished image is padded to a whole number of 512-byte units.
  ASSERT_EQ(image.size() % 512, 0u);
  const std::uint32_t strings_at = le(image, block_field(0x10), 4);
  const std::uint32_t archive_at = le(image, block_field(0x0C), 4);
  const std::uint32_t end_at = le(image, block_field(0x14), 4);
  // The fake stub already ends on a 512-byte boundary, so the strings start right at its end.
  EXPECT_EQ(strings_at, kFakeFileSize);
  // Folder, maker text, empty message, caption and empty info, each NUL-ended: 10 + 13 + 1 + 4 + 1
  // = 29 bytes, with the archive directly after them.
  const std::string strings("C:\\Target\0Ostrel mksfx\0\0Cap\0\0", 29);
  EXPECT_EQ(archive_at, strings_at + strings.size());
  EXPECT_EQ(0, std::memcmp(&image[strings_at], strings.data(), strings.size()));
  // TotalSize sums only file data; the folder entry counts zero.
  EXPECT_EQ(le(image, block_field(0x18), 4), 1000u + 5u);  // TotalSize
  EXPECT_EQ(le(image, block_field(0x1C), 4), settings.flags);
  EXPECT_EQ(le(image, block_field(0x2A), 2), 0xFFFFu);
  EXPECT_EQ(le(image, block_field(0x36), 4), kFakeEntryPoint);

  // The payload section points at the strings; VirtualSize maps only them
  // (the archive is read from the file), SizeOfRawData ends with the file;
  // the zero fill is the archive comment.
  const std::size_t header = kFakePeOffset + 24 + (plus ? 240 : 224) + 80;
  // header is the third section header: past the 4-byte signature and 20-byte file header, the
  // 224- or 240-byte optional header and two 40-byte section headers. At +20 is PointerToRawData,
  // at +8 VirtualSize, at +16 SizeOfRawData.
  EXPECT_EQ(le(image, header + 20, 4), strings_at);
  EXPECT_EQ(le(image, header + 8, 4), strings.size());
  EXPECT_EQ(le(image, header + 16, 4), image.size() - strings_at);
  // end_at is the end-of-central-directory record, 22 bytes long with its comment length at +20;
  // that length must reach exactly to the end of the padded file.
  EXPECT_EQ(le(image, end_at + 20, 2), image.size() - (end_at + 22));
  for (std::size_t i = end_at + 22; i < image.size(); ++i) ASSERT_EQ(image[i], 0) << i;

  // Offsets inside the archive count from the start of the file.
  const auto entries = read_entries(image, end_at);
  ASSERT_EQ(entries.size(), 3u);
  // The first local header sits at the archive's start, so its offset equals archive_at rather
  // than zero.
  EXPECT_EQ(entries[0].local_offset, archive_at);
  EXPECT_EQ(entries[2].name, "dir/b.bin");
  EXPECT_EQ(contents(entries[2]), (Bytes{1, 2, 3, 4, 5}));

  // The CRC covers from byte 0, or from kFakePeOffset + 248 when the flag asks, up to the
  // archive's start, with the StubCrc field itself read as zero.
  const std::size_t start = after_headers ? kFakePeOffset + 248 : 0;
  Bytes region(image.begin() + start, image.begin() + archive_at);
  for (std::size_t i = 0; i < 4; ++i) region[block_field(0x08) - start + i] = 0;
  const std::uint32_t crc = le(image, block_field(0x08), 4);
  if (with_crc)
    EXPECT_EQ(crc, reference_crc32(region.data(), region.size()));
  else
    EXPECT_EQ(crc, 0u);
  // CheckSum lies 88 bytes past the PE signature: 4 for the signature, 20 for the file header and
  // 64 into the optional header, the same in both formats.
  const std::size_t checksum_at = kFakePeOffset + 88;
  EXPECT_EQ(le(image, checksum_at, 4), reference_pe_checksum(image, checksum_at));

  // Reserved fields stay zero, except the checksum fix-up, which is only
  // needed when the CRC region covers the CheckSum field.
  for (std::size_t f : {0x20, 0x24, 0x28, 0x2C, 0x34, 0x3A})
    EXPECT_EQ(le(image, block_field(f), 2), 0u) << "field " << f;
  EXPECT_EQ(le(image, block_field(0x22), 2) | le(image, block_field(0x26), 2) |
                le(image, block_field(0x2E), 2),
            0u);
  // When the CRC region covers the CheckSum and a CRC is written, the fix-up holds whatever value
  // seals both sums, so it is left unchecked.
  if (after_headers || !with_crc) {
    EXPECT_EQ(le(image, block_field(0x30), 4), 0u);
  }
}

// Names each instance from its flags, as in Pe32Plus_AfterHeaders_Crc.
INSTANTIATE_TEST_SUITE_P(AllKinds, ImageVariants,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "Pe32Plus" : "Pe32") +
                                  (std::get<1>(info.param) ? "_AfterHeaders" : "_WholeStub") +
                                  (std::get<2>(info.param) ? "_Crc" : "_NoCrc");
                         });

TEST(Image, SealsWhateverTheContents) {
  // The fix-up search has to succeed for any CRC the region happens to have.
  const Bytes stub = make_fake_pe();
  // Entry size, fill byte and info length all grow with i, giving forty different regions; with
  // default settings the CRC is written and its region starts at byte 0, over the CheckSum, so
  // each image must be sealed.
  for (int i = 0; i < 40; ++i) {
    std::vector<Entry> entries(1);
    entries[0].name = "f" + std::to_string(i);
    entries[0].data.assign(static_cast<std::size_t>(i), static_cast<std::uint8_t>(i));
    ImageSettings settings;
    settings.texts.info = std::string(static_cast<std::size_t>(i), 'x');
    const Bytes image = make_image(stub, build_archive(entries, 6), settings);
    const std::uint32_t archive_at = le(image, block_field(0x0C), 4);
    Bytes region(image.begin(), image.begin() + archive_at);
    for (std::size_t k = 0; k < 4; ++k) region[block_field(0x08) + k] = 0;
    ASSERT_EQ(le(image, block_field(0x08), 4), reference_crc32(region.data(), region.size()));
    ASSERT_EQ(le(image, kFakePeOffset + 88, 4), reference_pe_checksum(image, kFakePeOffset + 88));
  }
}

TEST(Image, PayloadStartsAtTheAlignedEndOfTheStubFile) {
  FakePe shape;
  shape.trailing_bytes = 3;  // e.g. an unstripped symbol table after the sections
  const Bytes stub = make_fake_pe(shape);
  const Bytes image = make_image(stub, sample_archive(), {});
  // Three bytes past kFakeFileSize push the payload to the next 512-byte boundary.
  EXPECT_EQ(le(image, block_field(0x10), 4), kFakeFileSize + 0x200);
  // Stub bytes between 0x400 and the block are copied unchanged.
  EXPECT_EQ(0, std::memcmp(&image[0x400], &stub[0x400], kFakeBlockOffset - 0x400));
  // The third trailing byte is kept, and the byte after it is zero fill before the strings.
  EXPECT_EQ(image[kFakeFileSize + 2], 0xEE);
  EXPECT_EQ(image[kFakeFileSize + 3], 0);
}

// Two builds from the same inputs must match byte for byte.
TEST(Image, SameInputsSameBytes) {
  const Bytes stub = make_fake_pe();
  EXPECT_EQ(make_image(stub, sample_archive(), {}), make_image(stub, sample_archive(), {}));
}

TEST(Image, RefusesWhatItCannotBuild) {
  const auto message = [](const Bytes& stub, const ArchiveParts& parts) -> std::string {
    try {
      make_image(stub, parts, {});
    } catch (const Error& e) {
      return e.what();
    }
    return "accepted";
  };
  FakePe no_signature, two_signatures, block_outside;
  no_signature.signature_copies = 0;
  two_signatures.signature_copies = 2;
  block_outside.block_in_section = false;
  ArchiveParts too_big = sample_archive();
  // 2^32 bytes of file data does not fit the 32-bit TotalSize field.
  too_big.total_size = 0x100000000ull;

  EXPECT_NE(message(make_fake_pe(no_signature), sample_archive()).find("signature not found"),
            std::string::npos);
  EXPECT_NE(message(make_fake_pe(two_signatures), sample_archive()).find("more than one"),
            std::string::npos);
  EXPECT_NE(message(make_fake_pe(block_outside), sample_archive()).find("not inside any section"),
            std::string::npos);
  // An empty ArchiveParts is refused.
  EXPECT_NE(message(make_fake_pe(), ArchiveParts{}).find("no entries"), std::string::npos);
  EXPECT_NE(message(make_fake_pe(), too_big).find("4 GiB"), std::string::npos);
}

TEST(Image, RefusesASignatureCutOffByTheEndOfTheFile) {
  Bytes stub = make_fake_pe({false, 0x400, 0});
  // Appended as the file's last eight bytes, the signature has nothing after it, and
  // find_param_block must throw rather than read past the end.
  const std::uint8_t sig[8] = {0x4B, 0x52, 0x56, 0x01, 0x73, 0x66, 0x78, 0x02};
  stub.insert(stub.end(), sig, sig + 8);
  EXPECT_THROW(find_param_block(stub), Error);
}

}  // namespace
