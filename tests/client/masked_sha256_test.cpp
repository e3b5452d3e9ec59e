/*
 * Tests MaskedSHA256. It hashes a PE image as though bit 0x20 of the characteristics field (the
 * cases call it large-address-aware) were clear and the four checksum bytes were zero.
 * maskedByHand gives the reference digest by editing a copy and hashing it whole. The tests
 * compare against that reference, check that only those bits are ignored, and check the errors for
 * input that is not an image or whose optional header ends before the checksum.
 */
#include <gtest/gtest.h>

#include <functional>

#include "client/client.h"
#include "crypto/sha256.h"
#include "pe/pe.h"
#include "support/pe_builder.h"

namespace herald::client {
namespace {

using testing::BuildPE;
using testing::kTestPECharacteristicsOffset;
using testing::kTestPECheckSumOffset;

// The masking done the plain way: a copy with the flag cleared and the
// checksum zeroed, hashed whole.
std::string maskedByHand(std::string image) {
  // Only bit 0x20 of the low characteristics byte is cleared, and every other bit stays as built.
  image[kTestPECharacteristicsOffset] =
      static_cast<char>(image[kTestPECharacteristicsOffset] & ~0x20);
  // Writes zero over the 32-bit little-endian checksum.
  testing::PutLE32(image, kTestPECheckSumOffset, 0);
  return crypto::Sha256Hex(image);
}

TEST(MaskedSHA256, MatchesTheMaskedCopyAndLeavesTheImageAlone) {
  // Three images are used: the default, one with the flag set and a nonzero checksum, and a PE32+
  // image with an empty body.
  for (const std::string& image :
       {BuildPE(), BuildPE({.largeAddressAware = true, .checkSum = 0xDEADBEEF}),
        BuildPE({.format = testing::PEFormat::kPE32PlusAMD64, .checkSum = 7, .body = ""})}) {
    // The copy shows that MaskedSHA256 leaves its argument unchanged.
    const std::string before = image;
    auto masked = MaskedSHA256(image);
    ASSERT_TRUE(masked.has_value()) << masked.error().Text();
    EXPECT_EQ(*masked, maskedByHand(image));
    EXPECT_EQ(image, before);
  }
}

TEST(MaskedSHA256, IgnoresOnlyTheFlagAndTheChecksum) {
  // The base is built with the flag clear, so setting 0x20 in the cases is a real change.
  const std::string base = BuildPE({.checkSum = 0x00012345});
  const std::string baseDigest = *MaskedSHA256(base);
  // Beyond the two masked fields, the cases probe neighbouring bytes: other characteristics bits,
  // 0x20 in the high byte, the bytes on either side of the checksum, the time stamp, the last body
  // byte and added length.
  struct Case {
    const char* name;
    std::function<void(std::string&)> edit;
    bool sameDigest;
  } cases[] = {
      {"large-address-aware set", [](std::string& i) { i[kTestPECharacteristicsOffset] |= 0x20; },
       true},
      {"checksum rewritten",
       [](std::string& i) { testing::PutLE32(i, kTestPECheckSumOffset, 0xFFFFFFFF); }, true},
      {"both",
       [](std::string& i) {
         // Setting the flag and zeroing the checksum together must still give the base digest.
         i[kTestPECharacteristicsOffset] |= 0x20;
         testing::PutLE32(i, kTestPECheckSumOffset, 0);
       },
       true},
      {"another characteristics bit",
       [](std::string& i) { i[kTestPECharacteristicsOffset] ^= 0x01; }, false},
      {"the characteristics high byte",
       [](std::string& i) { i[kTestPECharacteristicsOffset + 1] ^= 0x20; }, false},
      {"the byte before the checksum", [](std::string& i) { i[kTestPECheckSumOffset - 1] ^= 1; },
       false},
      {"the byte after the checksum", [](std::string& i) { i[kTestPECheckSumOffset + 4] ^= 1; },
       false},
      {"the time stamp", [](std::string& i) { i[testing::kTestPESignatureOffset + 8] ^= 1; },
       false},
      {"the last body byte", [](std::string& i) { i.back() ^= 1; }, false},
      {"a byte appended", [](std::string& i) { i.push_back('\0'); }, false},
  };
  for (const auto& c : cases) {
    std::string image = base;
    c.edit(image);
    // This guards against an edit that changes nothing, such as setting a bit that is already set.
    // Such an edit would make a true sameDigest prove nothing.
    ASSERT_NE(crypto::Sha256Hex(image), crypto::Sha256Hex(base)) << c.name;
    auto masked = MaskedSHA256(image);
    ASSERT_TRUE(masked.has_value()) << c.name << ": " << masked.error().Text();
    EXPECT_EQ(*masked == baseDigest, c.sameDigest) << c.name;
  }
}

TEST(MaskedSHA256, Errors) {
  // Two bytes are not a parsable image, and the error wraps pe::ErrInvalidImage.
  auto notAnImage = MaskedSHA256("MZ");
  ASSERT_FALSE(notAnImage.has_value());
  EXPECT_TRUE(Is(notAnImage.error(), pe::ErrInvalidImage));

  // A valid header whose declared optional header (2 bytes) stops before the
  // checksum.
  std::string image = BuildPE().substr(0, kTestPECheckSumOffset + 3);
  // Writes 2 into the 16-bit field at signature offset + 20, the declared optional header size the
  // comment above refers to.
  testing::PutLE16(image, testing::kTestPESignatureOffset + 20, 2);
  // pe::Parse accepts this image, so the failure below comes from MaskedSHA256's own bounds check.
  ASSERT_TRUE(pe::Parse(image).has_value());
  auto truncated = MaskedSHA256(image);
  ASSERT_FALSE(truncated.has_value());
  EXPECT_EQ(truncated.error().Text(), "truncated PE optional header");
  // The cut at checksum offset + 3 drops the last checksum byte. Adding one byte restores all
  // four, and the digest then succeeds even though the declared size is still 2.
  EXPECT_TRUE(MaskedSHA256(image + '\0').has_value());
}

}  // namespace
}  // namespace herald::client
