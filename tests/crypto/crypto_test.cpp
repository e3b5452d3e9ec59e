#include <gtest/gtest.h>

#include "base/strings.h"
#include "crypto/base64.h"
#include "crypto/random.h"
#include "crypto/sha256.h"
#include "support/temp_dir.h"

namespace herald::crypto {
namespace {

TEST(Sha256, KnownVectorsAndFile) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  testing::TempDir dir;
  std::string big(3 * 1024 * 1024 + 17, 'q');
  auto path = dir.Write("big.bin", big);
  EXPECT_EQ(*SHA256File(path), Sha256Hex(big));
  auto missing = SHA256File(dir / "nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(
      missing.error().Text().starts_with("hash file " + Quote(PathText(dir / "nope")) + ": "))
      << missing.error().Text();
}

TEST(Base64, RoundTripAndStrictness) {
  for (std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    EXPECT_EQ(*Base64Decode(Base64Encode(s)), s);
  }
  EXPECT_EQ(*Base64Decode("Zm9v\r\nYmFy"), "foobar");
  EXPECT_EQ(*Base64Decode("QQ=="), "A");
  EXPECT_EQ(*Base64Decode("QUE="), "AA");
  // Non-canonical texts: bits that padding drops are set.
  for (const char* bad : {"Zm9", "Zm9v!", "Z===", "Zm=v", "Zm9v YmFy", "QR==", "QQ/=", "QUF="}) {
    EXPECT_FALSE(Base64Decode(bad).has_value()) << bad;
  }
}

TEST(Random, FreshBytes) {
  EXPECT_EQ(RandomBytes(16).size(), 16u);
  EXPECT_NE(RandomHex(16), RandomHex(16));
}

}  // namespace
}  // namespace herald::crypto
