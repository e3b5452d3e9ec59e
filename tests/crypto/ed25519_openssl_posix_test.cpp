// Cross-checks with an independent implementation (OpenSSL's libcrypto):
// random keys and message lengths, signed by one side and checked by the other.
#include <openssl/evp.h>

#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "crypto/ed25519.h"
#include "crypto/random.h"

namespace herald::crypto {
namespace {

struct PkeyDeleter {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

std::string OpenSslSign(std::string_view seed, std::string_view message) {
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, Bytes(seed), seed.size()));
  MdCtx ctx(EVP_MD_CTX_new());
  std::string signature(64, '\0');
  std::size_t length = signature.size();
  if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     Bytes(message), message.size()) != 1) {
    return {};
  }
  return signature;
}

bool OpenSslVerify(std::string_view publicKey, std::string_view message,
                   std::string_view signature) {
  Pkey key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, Bytes(publicKey), publicKey.size()));
  MdCtx ctx(EVP_MD_CTX_new());
  return key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), Bytes(signature), signature.size(), Bytes(message),
                          message.size()) == 1;
}

TEST(Ed25519, AgreesWithOpenSsl) {
  std::mt19937_64 random(20261216);
  for (int round = 0; round < 24; ++round) {
    // Mostly around and above the 64 KiB mark, some small.
    const std::size_t size = round % 4 == 0 ? random() % 200 : 60000 + random() % 200000;
    const std::string message = RandomBytes(size);
    auto key = Ed25519Generate();
    ASSERT_TRUE(key.has_value());
    SCOPED_TRACE(std::to_string(size) + " bytes");

    const std::string theirs = OpenSslSign(key->seed, message);
    ASSERT_EQ(theirs.size(), 64u);
    EXPECT_TRUE(Ed25519Verify(key->publicKey, message, theirs));
    auto ours = Ed25519Sign(*key, message);
    ASSERT_TRUE(ours.has_value()) << ours.error().Text();
    EXPECT_EQ(*ours, theirs);  // Ed25519 signatures are deterministic
    EXPECT_TRUE(OpenSslVerify(key->publicKey, message, *ours));

    std::string forged = theirs;
    forged[random() % 64] ^= static_cast<char>(1 << (random() % 8));
    EXPECT_EQ(Ed25519Verify(key->publicKey, message, forged),
              OpenSslVerify(key->publicKey, message, forged));
  }
}

}  // namespace
}  // namespace herald::crypto
