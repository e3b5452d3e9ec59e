#include "crypto/ed25519.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/strings.h"
#include "support/hex.h"

namespace herald::crypto {
namespace {

using testing::Unhex;

struct KnownSignature {
  const char* name;
  const char* seed;
  const char* publicKey;
  std::string message;
  const char* signature;
};

void ExpectKnownSignature(const KnownSignature& c) {
  SCOPED_TRACE(c.name);
  auto key = Ed25519FromSeed(Unhex(c.seed));
  ASSERT_TRUE(key.has_value()) << key.error().Text();
  EXPECT_EQ(HexLower(key->publicKey), c.publicKey);
  auto signature = Ed25519Sign(*key, c.message);
  ASSERT_TRUE(signature.has_value()) << signature.error().Text();
  EXPECT_EQ(HexLower(*signature), c.signature);
  const std::string expected = Unhex(c.signature);
  EXPECT_TRUE(Ed25519Verify(key->publicKey, c.message, expected));

  std::string wrongSignature = expected;
  wrongSignature[40] = static_cast<char>(wrongSignature[40] ^ 0x01);
  EXPECT_FALSE(Ed25519Verify(key->publicKey, c.message, wrongSignature));
  std::string wrongMessage = c.message + "x";
  EXPECT_FALSE(Ed25519Verify(key->publicKey, wrongMessage, expected));
  if (!c.message.empty()) {
    wrongMessage = c.message;
    wrongMessage.back() = static_cast<char>(wrongMessage.back() ^ 0x80);
    EXPECT_FALSE(Ed25519Verify(key->publicKey, wrongMessage, expected));
  }
}

// The published test vectors, the last one with a 1,023-byte message.
TEST(Ed25519, Rfc8032Vectors) {
  const KnownSignature vectors[] = {
      {"TEST 1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39"
       "701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"TEST 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", Unhex("72"),
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f36"
       "13d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"TEST 3", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", Unhex("af82"),
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f7"
       "60984dc6594a7c15e9716ed28dc027beceea1ec40a"},
      {"TEST 1024", "f5e5767cf153319517630f226876b86c8160cc583bc013744c6bf255f5cc0ee5",
       "278117fc144c72340f67d0f2316e8386ceffbf2b2428c9c51fef7c597f1d426e",
       Unhex("08b8b2b733424243760fe426a4b54908632110a66c2f6591eabd3345e3e4eb98fa6e264bf09efe12ee50f"
             "8f54e9f77b1"
             "e355f6c50544e23fb1433ddf73be84d879de7c0046dc4996d9e773f4bc9efe5738829adb26c81b37c93a1"
             "b270b20329d"
             "658675fc6ea534e0810a4432826bf58c941efb65d57a338bbd2e26640f89ffbc1a858efcb8550ee3a5e19"
             "98bd177e93a"
             "7363c344fe6b199ee5d02e82d522c4feba15452f80288a821a579116ec6dad2b3b310da903401aa62100a"
             "b5d1a36553e"
             "06203b33890cc9b832f79ef80560ccb9a39ce767967ed628c6ad573cb116dbefefd75499da96bd68a8a97"
             "b928a8bbc10"
             "3b6621fcde2beca1231d206be6cd9ec7aff6f6c94fcd7204ed3455c68c83f4a41da4af2b74ef5c53f1d8a"
             "c70bdcb7ed1"
             "85ce81bd84359d44254d95629e9855a94a7c1958d1f8ada5d0532ed8a5aa3fb2d17ba70eb6248e594e1a2"
             "297acbbb39d"
             "502f1a8c6eb6f1ce22b3de1a1f40cc24554119a831a9aad6079cad88425de6bde1a9187ebb6092cf67bf2"
             "b13fd65f270"
             "88d78b7e883c8759d2c4f5c65adb7553878ad575f9fad878e80a0c9ba63bcbcc2732e69485bbc9c90bfbd"
             "62481d9089b"
             "eccf80cfe2df16a2cf65bd92dd597b0707e0917af48bbb75fed413d238f5555a7a569d80c3414a8d0859d"
             "c65a46128ba"
             "b27af87a71314f318c782b23ebfe808b82b0ce26401d2e22f04d83d1255dc51addd3b75a2b1ae0784504d"
             "f543af8969b"
             "e3ea7082ff7fc9888c144da2af58429ec96031dbcad3dad9af0dcbaaaf268cb8fcffead94f3c7ca495e05"
             "6a9b47acdb7"
             "51fb73e666c6c655ade8297297d07ad1ba5e43f1bca32301651339e22904cc8c42f58c30c04aafdb038dd"
             "a0847dd988d"
             "cda6f3bfd15c4b4c4525004aa06eeff8ca61783aacec57fb3d1f92b0fe2fd1a85f6724517b65e614ad680"
             "8d6f6ee34df"
             "f7310fdc82aebfd904b01e1dc54b2927094b2db68d6f903b68401adebf5a7e08d78ff4ef5d63653a65040"
             "cf9bfd4aca7"
             "984a74d37145986780fc0b16ac451649de6188a7dbdf191f64b5fc5e2ab47b57f7f7276cd419c17a3ca8e"
             "1b939ae49e4"
             "88acba6b965610b5480109c8b17b80e1b7b750dfc7598d5d5011fd2dcc5600a32ef5b52a1ecc820e308aa"
             "342721aac09"
             "43bf6686b64b2579376504ccc493d97e6aed3fb0f9cd71a43dd497f01f17c0e2cb3797aa2a2f256656168"
             "e6c496afc5f"
             "b93246f6b1116398a346f1a641f3b041e989f7914f90cc2c7fff357876e506b50d334ba77c225bc307ba5"
             "37152f3f161"
             "0e4eafe595f6d9d90d11faa933a15ef1369546868a7f3a45a96768d40fd9d03412c091c6315cf4fde7cb6"
             "8606937380d"
             "b2eaaa707b4c4185c32eddcdd306705e4dc1ffc872eeee475a64dfac86aba41c0618983f8741c5ef68d3a"
             "101e8a3b8ca"
             "c60c905c15fc910840b94c00a0b9d0"),
       "0aab4c900501b3e24d7cdf4663326a3a87df5e4843b2cbdb67cbf6e460fec350aa5371b1508f9f4528ecea"
       "23c436d94b5e8fcd4f681e30a6ac00a9704a188a03"},
  };
  for (const auto& v : vectors) ExpectKnownSignature(v);
}

// A reproducible message of any length: byte i is (131 i + i / 2048) mod 256.
std::string PatternMessage(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + (i >> 11)) & 0xff);
  return out;
}

// Documents of every size up to the manifest cap, across the 64 KiB mark where
// length fields of 16 bits overflow. The signatures were made by Python's
// cryptography package (OpenSSL) with the seed 01 02 ... 20.
TEST(Ed25519, SignaturesOverMessagesOfAnySize) {
  constexpr const char* kSeed = "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20";
  constexpr const char* kPublicKey =
      "79b5562e8fe654f94078b112e8a98ba7901f853ae695bed7e0e3910bad049664";
  struct Sized {
    std::size_t size;
    const char* signature;
  };
  const Sized cases[] = {
      {0,
       "d9452bd4cc80bcecf4a18895094646e91a5a9bbf1b2707e05396b2cf67c9c2b7d9b847a0d562425ccbb710"
       "38c7649fdcbfd76ee0e8247c8ec9326999b6256a0b"},
      {1,
       "1cbf83ffd2c23fcf7423f7ed8ce8bde3d0c155bb0b22bb3529e7ec225ad586b5fa1d4340ce71479ec9973c"
       "ee370731e04ccafaedb78aede3a912a180e334e808"},
      {65529,
       "d30ed1bab7e3eb040f5ddd89997b1e867ffe9e61d744c245a359d5e6ff452b3a823ec93db0d287c60ce2cf"
       "b4fd2940a753ac91d048192ca896f381fd0f35c001"},
      {65530,
       "7611152439162a7f3c1d44c3f3ac10ef0e18d3fa356018b6311acbcaae874c3cfc737bb9cd46f753cc1820"
       "0c6094624905030f1864f0e6d9ab2d793015fd1b02"},
      {65531,
       "f481d13e9875fdc6aa32e0085b477e9d35f84f130a2130df2b327e9069d63f307143908375cc235babb2c8"
       "26cb90d3cf1dd3a719f2aa224971827bf7d5219f04"},
      {65532,
       "0cd8af3d627d591f283e591a867fcb788fcbadf91374f0222d040b5da00163ed48ac2dabfe42000479d946"
       "bb69231ad4986a53b2f6141d0dfd18f4056fea7b0d"},
      {std::size_t{1} << 20,
       "c098e54beae67a9f2310fc5c96f5d149aded0018fc66e21f1bf8aa693f690c087f2c303373304c550c8fe0"
       "a7c6e550ea93188575a4a56a5fe817415d0acc5e0f"},
      {std::size_t{64} << 20,
       "938ad8880b95d97e5a1286c1008ab0d7fe6ea69eb5a57927bf4585f1603fee719e0b652eb488292a349a56"
       "54cbb9415c33034b21adc795ba1163e46bf9477504"},
  };
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.size) + " bytes";
    ExpectKnownSignature({name.c_str(), kSeed, kPublicKey, PatternMessage(c.size), c.signature});
  }
}

// Adds the group order L to a little-endian 32-byte scalar.
std::string PlusGroupOrder(std::string scalar) {
  const std::string order =
      Unhex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    carry += static_cast<unsigned char>(scalar[i]) + static_cast<unsigned char>(order[i]);
    scalar[i] = static_cast<char>(carry & 0xff);
    carry >>= 8;
  }
  return scalar;
}

TEST(Ed25519, MalformedKeysAndSignaturesAreRefused) {
  auto key = Ed25519FromSeed(std::string(32, '\x07'));
  ASSERT_TRUE(key.has_value());
  const std::string message = PatternMessage(70000);
  auto signature = Ed25519Sign(*key, message);
  ASSERT_TRUE(signature.has_value());
  ASSERT_TRUE(Ed25519Verify(key->publicKey, message, *signature));

  // The same signature with S + L: the same equation holds, but only the
  // reduced S is accepted.
  const std::string unreduced = signature->substr(0, 32) + PlusGroupOrder(signature->substr(32));
  EXPECT_FALSE(Ed25519Verify(key->publicKey, message, unreduced));

  EXPECT_FALSE(Ed25519Verify(key->publicKey, message, signature->substr(0, 63)));
  EXPECT_FALSE(Ed25519Verify(key->publicKey, message, *signature + "x"));
  EXPECT_FALSE(Ed25519Verify(key->publicKey.substr(0, 31), message, *signature));
  EXPECT_FALSE(Ed25519Verify(std::string(64, '\0'), message, std::string(64, '\0')));
  // Keys that are no curve point, or a point of small order, never verify.
  for (const std::string& bad : {std::string(32, '\xff'), Unhex("02" + std::string(62, '0')),
                                 std::string(32, '\0'), Unhex("01" + std::string(62, '0'))}) {
    EXPECT_FALSE(Ed25519Verify(bad, message, *signature)) << HexLower(bad);
    EXPECT_FALSE(Ed25519Verify(bad, message, std::string(64, '\0'))) << HexLower(bad);
  }

  EXPECT_FALSE(Ed25519FromSeed("short").has_value());
  Ed25519KeyPair mismatched{key->seed, std::string(32, '\x01')};
  EXPECT_FALSE(Ed25519Sign(mismatched, message).has_value());
}

TEST(Ed25519, GeneratedKeysSignAndVerify) {
  auto a = Ed25519Generate();
  auto b = Ed25519Generate();
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_NE(a->publicKey, b->publicKey);
  auto signature = Ed25519Sign(*a, "document");
  ASSERT_TRUE(signature.has_value());
  EXPECT_TRUE(Ed25519Verify(a->publicKey, "document", *signature));
  EXPECT_FALSE(Ed25519Verify(b->publicKey, "document", *signature));
}

}  // namespace
}  // namespace herald::crypto
