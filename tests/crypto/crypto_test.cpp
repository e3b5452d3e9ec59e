#include <gtest/gtest.h>

#include "base/strings.h"
#include "crypto/base64.h"
#include "crypto/ed25519.h"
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
  for (const char* bad : {"Zm9", "Zm9v!", "Z===", "Zm=v", "Zm9v YmFy"}) {
    EXPECT_FALSE(Base64Decode(bad).has_value()) << bad;
  }
}

TEST(Ed25519, Rfc8032TestVector1) {
  auto hex = [](std::string_view h) {
    std::string out;
    for (std::size_t i = 0; i < h.size(); i += 2) {
      out += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
    }
    return out;
  };
  auto key =
      Ed25519FromSeed(hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"));
  ASSERT_TRUE(key.has_value()) << key.error().Text();
  EXPECT_EQ(HexLower(key->publicKey),
            "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  auto sig = Ed25519Sign(*key, "");
  ASSERT_TRUE(sig.has_value());
  EXPECT_EQ(HexLower(*sig),
            "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39"
            "701cf9b46bd25bf5f0595bbe24655141438e7a100b");
  EXPECT_TRUE(Ed25519Verify(key->publicKey, "", *sig));
  EXPECT_FALSE(Ed25519Verify(key->publicKey, "x", *sig));
  EXPECT_FALSE(Ed25519Verify(key->publicKey, "", sig->substr(0, 63)));
}

TEST(Random, FreshBytes) {
  EXPECT_EQ(RandomBytes(16).size(), 16u);
  EXPECT_NE(RandomHex(16), RandomHex(16));
}

}  // namespace
}  // namespace herald::crypto
