// PE header reading and the appended payload section, on fake PE32 and PE32+
// stubs built by the test.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "pe.hpp"
#include "support.hpp"

using namespace mksfx;
using namespace mksfx_test;

namespace {

// Checks parse_pe on the fake stubs from make_fake_pe in both PE32 and PE32+ form. It then runs
// add_payload_section on the parsed result and compares the output byte for byte with the stub, so
// only the new section header, NumberOfSections and SizeOfImage may differ. Further tests give
// parse_pe stubs with one damaged field each and expect a matching Error, probe the exact
// SizeOfHeaders limit, and compare pe_checksum with reference_pe_checksum. kOpt is where the
// optional header starts: the 4-byte PE signature and the 20-byte COFF header follow kFakePeOffset
// first, so it lands at 0x80 + 24 = 0x98.
constexpr std::size_t kOpt = kFakePeOffset + 24;

// Section headers follow an optional header of 224 bytes for PE32 or 240 for PE32+, which is the
// SizeOfOptionalHeader that make_fake_pe writes; for PE32 the table starts at 0x98 + 224 = 0x178.
std::size_t section_table(bool pe32plus) { return kOpt + (pe32plus ? 240 : 224); }

// Each TEST_P on this fixture runs twice, once with false for PE32 and once with true for PE32+.
class PeBothKinds : public ::testing::TestWithParam<bool> {};

TEST_P(PeBothKinds, ReadsTheHeaders) {
  const bool plus = GetParam();
  const PeInfo pe = parse_pe(make_fake_pe({plus}));
  EXPECT_EQ(pe.pe32plus, plus);
  EXPECT_EQ(pe.pe_offset, kFakePeOffset);
  EXPECT_EQ(pe.entry_point, kFakeEntryPoint);
  EXPECT_EQ(pe.file_alignment, 0x200u);
  EXPECT_EQ(pe.section_alignment, 0x1000u);
  EXPECT_EQ(pe.section_table, section_table(plus));
  ASSERT_EQ(pe.sections.size(), 2u);
  EXPECT_EQ(pe.sections[1].raw_offset, 0x800u);
  // The CheckSum field sits 64 bytes into the optional header, at kFakePeOffset + 24 + 64, in both
  // kinds.
  EXPECT_EQ(checksum_field(pe), kFakePeOffset + 88);
}

// Every byte outside the fields that adding a section has to change stays
// as it was; the changed fields get exactly the expected values.
TEST_P(PeBothKinds, AddsThePayloadSectionAndNothingElse) {
  const bool plus = GetParam();
  const Bytes stub = make_fake_pe({plus});
  const PeInfo pe = parse_pe(stub);
  Bytes image = stub;
  // The stub ends at 0xA00. The payload's 0x321 bytes rounded up to the 0x200 file alignment take
  // 0x400, and the 0xAB filler stands in for them.
  image.resize(0xA00 + 0x400, 0xAB);  // 0x321 bytes of payload, padded
  add_payload_section(image, pe, 0xA00, 0x321, 0x400);

  // The new header takes the third 40-byte slot, after .text and .data.
  const std::size_t header = section_table(plus) + 2 * 40;
  EXPECT_EQ(0, std::memcmp(&image[header], "_ostrel_", 8));
  EXPECT_EQ(le(image, header + 8, 4), 0x321u);        // VirtualSize: unpadded
  // The end of .data, 0x2123, rounds up to the 0x1000 section alignment.
  EXPECT_EQ(le(image, header + 12, 4), 0x3000u);      // after .data's 0x2000 + 0x123
  EXPECT_EQ(le(image, header + 16, 4), 0x400u);
  EXPECT_EQ(le(image, header + 20, 4), 0xA00u);
  // Bytes 24 to 35 hold the relocation and line-number pointers and counts, which must stay zero.
  for (std::size_t f = 24; f < 36; ++f) EXPECT_EQ(image[header + f], 0) << "byte " << f;
  // Characteristics: initialized data, discardable, and executable, readable and writable.
  EXPECT_EQ(le(image, header + 36, 4), 0xE2000040u);
  EXPECT_EQ(le(image, kFakePeOffset + 6, 2), 3u);     // NumberOfSections
  // 0x3000 + 0x321 rounded up to a whole 0x1000 page gives 0x4000.
  EXPECT_EQ(le(image, kOpt + 56, 4), 0x4000u);        // SizeOfImage

  // The expected image is the stub plus the 0xAB padding, with only the three changed ranges taken
  // from the result. The stale CheckSum is not among those ranges, so it must come through
  // untouched.
  Bytes expected = stub;
  expected.resize(image.size(), 0xAB);
  for (std::size_t i = 0; i < 40; ++i) expected[header + i] = image[header + i];
  for (std::size_t i = 0; i < 2; ++i) expected[kFakePeOffset + 6 + i] = image[kFakePeOffset + 6 + i];
  for (std::size_t i = 0; i < 4; ++i) expected[kOpt + 56 + i] = image[kOpt + 56 + i];
  EXPECT_EQ(image, expected);
}

INSTANTIATE_TEST_SUITE_P(Pe32AndPe32Plus, PeBothKinds, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Pe32Plus" : "Pe32"; });

TEST(PeSection, VirtualAddressAndImageSizeFollowSectionAlignment) {
  // A section ending exactly on a page boundary starts the payload on the next
  // page; the image size rounds the payload's virtual size up.
  Bytes stub = make_fake_pe();
  const std::size_t data_header = section_table(false) + 40;
  std::memcpy(&stub[data_header + 8], "\x00\x10\x00\x00", 4);  // .data VirtualSize 0x1000
  const PeInfo pe = parse_pe(stub);
  Bytes image = stub;
  image.resize(0xA00 + 0x200);
  // The raw size 0x200 is smaller than the virtual size 0x1001; SizeOfImage must follow the
  // virtual size.
  add_payload_section(image, pe, 0xA00, 0x1001, 0x200);
  const std::size_t header = section_table(false) + 80;
  EXPECT_EQ(le(image, header + 12, 4), 0x3000u);
  EXPECT_EQ(le(image, kOpt + 56, 4), 0x5000u);  // 0x3000 + 0x1001 rounded up
}

// Each case damages one field of a fresh PE32 stub. parse_pe must throw an Error whose text
// contains the case's message, and accepting the stub counts as a failure.
TEST(PeSection, RefusesStubsItCannotExtendSafely) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* message;
  };
  const std::size_t table = section_table(false);
  // Worked values for the cases: byte 0x3D turns e_lfanew into 0x7080, past the 0xA00 file. Bytes
  // 0x01, 0x03 make FileAlignment 0x301. 0x40 in byte 17 of .data's header makes its raw size
  // 0x4000, which ends far past the file. A SizeOfHeaders of table + 100 leaves only 20 bytes for
  // a 40-byte third header. The signed case gives a nonzero size to the fifth data directory, the
  // certificate table.
  const Case cases[] = {
      {"no MZ", [](Bytes& b) { b[0] = 'X'; }, "no MZ header"},
      {"e_lfanew past the end", [](Bytes& b) { b[0x3D] = 0x70; }, "no PE signature"},
      {"bad optional magic", [](Bytes& b) { b[kOpt] = 0x07; }, "neither PE32 nor PE32+"},
      {"optional header too short",
       [](Bytes& b) { b[kFakePeOffset + 20] = 60; }, "optional header too short"},
      {"file alignment not a power of two", [](Bytes& b) { b[kOpt + 36] = 0x01; b[kOpt + 37] = 0x03; },
       "bad alignment"},
      {"no sections", [](Bytes& b) { b[kFakePeOffset + 6] = 0; }, "no sections"},
      {"section data past the end", [=](Bytes& b) { b[table + 40 + 17] = 0x40; },
       "section data past the end"},
      {"section headers fill SizeOfHeaders", [=](Bytes& b) { b[kOpt + 60] = (table + 80 + 20) & 0xFF;
         b[kOpt + 61] = static_cast<std::uint8_t>((table + 80 + 20) >> 8); }, "no room"},
      {"a section's data starts right after the table",
       [=](Bytes& b) { b[table + 20] = (table + 80) & 0xFF;
         b[table + 21] = static_cast<std::uint8_t>((table + 80) >> 8); }, "no room"},
      {"something already lives after the table", [=](Bytes& b) { b[table + 80 + 39] = 1; }, "no room"},
      {"already has a payload section",
       [=](Bytes& b) { std::memcpy(&b[table + 40], "_ostrel_", 8); }, "already carries a payload"},
      {"signed", [](Bytes& b) { b[kOpt + 96 + 4 * 8 + 4] = 0x10; }, "stub is signed"},
  };
  for (const Case& c : cases) {
    Bytes stub = make_fake_pe();
    c.damage(stub);
    try {
      parse_pe(stub);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
}

// The third header ends at the PE32+ table + 120. A SizeOfHeaders equal to that is the tightest
// value accepted, and one byte less is refused.
TEST(PeSection, TakesASectionHeaderThatEndsExactlyAtSizeOfHeaders) {
  const std::size_t end = section_table(true) + 3 * 40;
  FakePe shape;
  shape.pe32plus = true;
  shape.size_of_headers = static_cast<std::uint32_t>(end);
  EXPECT_NO_THROW(parse_pe(make_fake_pe(shape)));
  shape.size_of_headers -= 1;
  EXPECT_THROW(parse_pe(make_fake_pe(shape)), Error);
}

TEST(PeChecksum, AgreesWithAnIndependentSum) {
  // Odd and even lengths, the field anywhere, and contents that make the
  // 16-bit sum carry often (0xFF runs) or fold to exactly 0xFFFF.
  struct Case {
    std::size_t size;
    std::size_t field;
    std::uint8_t fill;
  };
  const Case cases[] = {{0x40, 0x10, 0xFF}, {0x41, 0x20, 0xFF}, {4096, 0xD8, 0x00},
                        {4097, 0x100, 0x5A}, {65537, 0x88, 0xFF}, {2, 0, 0x01}};
  for (const Case& c : cases) {
    Bytes b(c.size, c.fill);
    // Every seventh byte gets a varying value so that the words are not all alike.
    for (std::size_t i = 0; i < b.size(); i += 7) b[i] = static_cast<std::uint8_t>(i * 31);
    if (c.size >= 6) b[0] = 'M';
    SCOPED_TRACE(c.size);
    // The field offset is clipped so it never starts past the end of the buffer.
    const std::size_t field = std::min(c.field, c.size);
    EXPECT_EQ(pe_checksum(b, field), reference_pe_checksum(b, field));
  }
  Bytes ones(0x200, 0xFF);  // words of 0xFFFF: the folded sum stays 0xFFFF
  EXPECT_EQ(pe_checksum(ones, 0x40), reference_pe_checksum(ones, 0x40));
  // The field's 32-bit word is zeroed, the other 127 words of 0xFFFFFFFF fold to 0xFFFF, and the
  // 0x200-byte length is added.
  EXPECT_EQ(pe_checksum(ones, 0x40), 0xFFFFu + 0x200u);
}

// Flipping bytes inside the CheckSum field must not change the sum, because the field is left out
// of it.
TEST(PeChecksum, IgnoresWhatTheFieldHolds) {
  Bytes b = make_fake_pe();
  const std::uint32_t before = pe_checksum(b, kOpt + 64);
  b[kOpt + 64] ^= 0x55;
  b[kOpt + 67] ^= 0x11;
  EXPECT_EQ(pe_checksum(b, kOpt + 64), before);
}

}  // namespace
