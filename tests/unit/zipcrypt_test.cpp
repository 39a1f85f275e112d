// The traditional cipher against archives written by other tools: the keys
// a password gives, the decrypted encryption header and a short payload,
// byte for byte.  The fixtures are the data of "hello world\n", stored,
// encrypted with the password "secret" by Info-ZIP zip -P (which sets bit 3
// and checks against the time) and by 7-Zip -mem=ZipCrypto (which checks
// against the CRC); the expected plain headers are what Python's zipfile
// decrypts from the same bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/crc32.h"
#include "codec/zipcrypt.h"
#include "extract/walker.h"

namespace {

std::vector<uint8_t> Hex(const char *hex) {
  std::vector<uint8_t> out;
  for (const char *p = hex; p[0] && p[1]; p += 2) out.push_back((uint8_t)std::stoi(std::string(p, 2), nullptr, 16));
  return out;
}

class Cipher : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeCrcTable();
    Password = (char *)"secret";  // read only; never freed here
  }
  void TearDown() override { Password = nullptr; }
};

TEST_F(Cipher, KeysAfterAPassword) {
  InitKeys("secret");
  EXPECT_EQ(CipherKeys[0], 0xdda9e469u);
  EXPECT_EQ(CipherKeys[1], 0x96212999u);
  EXPECT_EQ(CipherKeys[2], 0xf9fc9651u);
  InitKeys("");
  EXPECT_EQ(CipherKeys[0], 0x12345678u);
  EXPECT_EQ(CipherKeys[1], 0x23456789u);
  EXPECT_EQ(CipherKeys[2], 0x34567890u);
}

TEST_F(Cipher, OtherToolsArchivesDecryptByteForByte) {
  struct Row {
    const char *what;
    uint16_t flags;
    const char *cipher, *plain;
  } rows[] = {
      {"Info-ZIP zip -P, bit 3: the time's high byte", 0x9,
       "21a12be033388bc7cf08bf06a32425a89c334ad834e863a4",
       "e97b256f4b78557d46e18f5268656c6c6f20776f726c640a"},
      {"7-Zip ZipCrypto: the CRC's high byte", 0x1,
       "a3ed1c89c8b027a74010133300bd8f0328734a2adecf1994",
       "6b878ea83b4633372f66e4af68656c6c6f20776f726c640a"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    LocalHeader = LocalFileHeader{};
    LocalHeader.Time = 0x528f;
    LocalHeader.Crc = 0xaf083b2d;
    EntryHasDescriptor = (row.flags & 8) != 0;
    std::vector<uint8_t> data = Hex(row.cipher), plain = Hex(row.plain);
    EXPECT_TRUE(CheckEncryptionHeader(data.data()));
    // The payload in two pieces, as two refills would take it: the keys run
    // on from one to the next.
    DecryptBytes(data.data() + 12, 5);
    DecryptBytes(data.data() + 17, 7);
    EXPECT_EQ(data, plain);

    // The same bytes with the other check (bit 3 the other way) fail, and so
    // does another password.
    data = Hex(row.cipher);
    EntryHasDescriptor = !EntryHasDescriptor;
    EXPECT_FALSE(CheckEncryptionHeader(data.data()));
    EntryHasDescriptor = !EntryHasDescriptor;
    data = Hex(row.cipher);
    Password = (char *)"Secret";
    EXPECT_FALSE(CheckEncryptionHeader(data.data()));
    Password = (char *)"secret";
  }
  EntryHasDescriptor = false;
}

TEST_F(Cipher, OneByteAtATimeIsTheSameAsABlock) {
  std::vector<uint8_t> block = Hex("a3ed1c89c8b027a74010133300bd8f0328734a2adecf1994"), single = block;
  InitKeys("secret");
  DecryptBytes(block.data(), (uint32_t)block.size());
  InitKeys("secret");
  for (uint8_t &c : single) {
    c ^= DecryptByte();
    UpdateKeys(c);
  }
  EXPECT_EQ(block, single);
}

}  // namespace
