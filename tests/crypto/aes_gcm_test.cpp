/*
 * Tests the AES-256-GCM wrappers and secret wiping. AesGcmSeal returns the sealed bytes, which for
 * an empty plaintext are just the tag. AesGcmOpen reverses it, and any change to the sealed bytes,
 * the additional data, the nonce or the key yields one fixed authentication error. WipeString and
 * SecretString are checked for leaving only zeros in released or reused buffers.
 */
#include "crypto/aes_gcm.h"

#include <string>

#include <gtest/gtest.h>

#include "base/strings.h"
#include "crypto/secret.h"
#include "support/hex.h"

namespace herald::crypto {
namespace {

using testing::Unhex;

// The published AES-256-GCM test vector with additional data (McGrew and Viega).
TEST(AesGcm, KnownVectorAndRoundTrip) {
  const std::string key = Unhex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
  const std::string nonce = Unhex("cafebabefacedbaddecaf888");
  const std::string plain = Unhex(
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
      "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39");
  const std::string aad = Unhex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
  auto sealed = AesGcmSeal(key, nonce, plain, aad);
  ASSERT_TRUE(sealed.has_value());
  EXPECT_EQ(HexLower(*sealed),
            "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
            "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662"
            "76fc6ece0f4e1768cddf8853bb2d551b");
  auto opened = AesGcmOpen(key, nonce, *sealed, aad);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(*opened, plain);

  // Sealing an empty plaintext with no additional data yields only the tag, which opens back to
  // "".
  auto empty = AesGcmSeal(key, nonce, "", "");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->size(), kAesGcmTagSize);
  EXPECT_EQ(*AesGcmOpen(key, nonce, *empty, ""), "");
}

TEST(AesGcm, AnyChangeFailsAuthentication) {
  const std::string key(32, 'k');
  const std::string nonce(12, 'n');
  const std::string sealed = *AesGcmSeal(key, nonce, "attack at dawn", "label");
  const std::string failed = "gcm: message authentication failed";
  // The top bit of each sealed byte is flipped in turn, and every variant must fail with the same
  // text.
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    std::string changed = sealed;
    changed[i] = static_cast<char>(changed[i] ^ 0x80);
    EXPECT_EQ(AesGcmOpen(key, nonce, changed, "label").error().Text(), failed) << i;
  }
  EXPECT_EQ(AesGcmOpen(key, nonce, sealed, "labek").error().Text(), failed);
  EXPECT_EQ(AesGcmOpen(key, std::string(12, 'm'), sealed, "label").error().Text(), failed);
  EXPECT_EQ(AesGcmOpen(std::string(32, 'j'), nonce, sealed, "label").error().Text(), failed);
  // A truncated 15-byte input draws the same authentication text, not a separate length error.
  EXPECT_EQ(AesGcmOpen(key, nonce, sealed.substr(0, 15), "label").error().Text(), failed);
  // A 16-byte key is refused with a key-size error, and an 8-byte nonce with a nonce-size error.
  EXPECT_EQ(AesGcmSeal(std::string(16, 'k'), nonce, "x", "").error().Text(),
            "aes cipher: invalid key size");
  EXPECT_EQ(AesGcmSeal(key, std::string(8, 'n'), "x", "").error().Text(),
            "gcm: invalid nonce size");
}

TEST(Secret, ReleasedAndReplacedBuffersAreZeroed) {
  std::string plain(64, 's');
  // The data pointer and capacity are taken before wiping, so every byte of the old storage can be
  // compared with zeros afterwards.
  const char* buffer = plain.data();
  const std::size_t capacity = plain.capacity();
  WipeString(plain);
  EXPECT_TRUE(plain.empty());
  EXPECT_EQ(std::string(buffer, capacity), std::string(capacity, '\0'));

  // Assigning a shorter secret leaves none of the longer one in the buffer.
  SecretString secret(std::string_view("a long secret that needs the heap"));
  secret = "ab";
  EXPECT_EQ(secret, "ab");
  const std::string tail(secret.data() + 2, secret.capacity() - 2);
  EXPECT_EQ(tail, std::string(tail.size(), '\0'));

  // Copying and then moving must keep the value equal to the original.
  SecretString copy = secret;
  SecretString moved = std::move(copy);
  EXPECT_EQ(moved, secret);
}

}  // namespace
}  // namespace herald::crypto
