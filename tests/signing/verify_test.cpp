/*
 * Tests Verify(document, signature) against the release keys and CheckReleaseKeys on the key list
 * alone. TestSigner makes key pairs and signatures. Install and SetReleaseKeysForTesting replace
 * the process-wide key list, which TearDown resets after every test. The failure tests show that
 * each kind of refusal (mismatch, malformed key, no key) has one fixed error text, whatever the
 * input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/base64.h"
#include "signing/signing.h"
#include "support/test_signer.h"

namespace herald::signing {
namespace {

class VerifyTest : public ::testing::Test {
 protected:
  // Every test here replaces the key list; resetting it keeps one test's keys from deciding the
  // next test's outcome.
  void TearDown() override { ResetReleaseKeysForTesting(); }
};

// Ends in '\n', so the "document without line end" case differs from the signed bytes by that one
// byte only.
const std::string kDocument = "{\"version\":\"1.2.4\",\"files\":[]}\n";

TEST_F(VerifyTest, AcceptsSignatureOverExactBytes) {
  testing::TestSigner signer;
  const std::string sig = signer.Sign(kDocument);
  EXPECT_TRUE(Verify(kDocument, sig).has_value());
  // White space around the signature text is tolerated, unlike a space inside it (the "character
  // outside the alphabet" case).
  EXPECT_TRUE(Verify(kDocument, sig + "\n").has_value());
  EXPECT_TRUE(Verify(kDocument, " \t" + sig + "\r\n").has_value());
  // Line breaks inside the Base64 text are ignored by the decoder.
  EXPECT_TRUE(Verify(kDocument, sig.substr(0, 40) + "\r\n" + sig.substr(40)).has_value());
}

TEST_F(VerifyTest, RejectsAnythingElseAsMismatch) {
  testing::TestSigner signer;
  const std::string sig = signer.Sign(kDocument);
  // The decoded signature; the 63- and 65-byte cases built from it are both refused.
  const std::string raw = *crypto::Base64Decode(sig);
  std::string flipped = raw;
  flipped[10] = static_cast<char>(flipped[10] ^ 0x01);
  const std::string other = testing::TestSigner().Sign(kDocument);
  // Comes after the second signer is made, so the key checked against is this signer's and "other
  // key" must fail.
  signer.Install();

  // Every row must fail as a mismatch: a changed document, a changed or wrongly sized signature,
  // or text the Base64 decoder refuses.
  struct Case {
    const char* name;
    std::string document;
    std::string signature;
  } cases[] = {
      {"changed document", kDocument + " ", sig},
      {"document without line end", kDocument.substr(0, kDocument.size() - 1), sig},
      {"other key", kDocument, other},
      {"flipped bit", kDocument, crypto::Base64Encode(flipped)},
      {"63 bytes", kDocument, crypto::Base64Encode(raw.substr(0, 63))},
      {"65 bytes", kDocument, crypto::Base64Encode(raw + "x")},
      {"empty file", kDocument, ""},
      {"white space only", kDocument, " \n"},
      {"character outside the alphabet", kDocument, sig.substr(0, 20) + " " + sig.substr(20)},
      {"url-safe alphabet", kDocument, "-_" + sig.substr(2)},
  };
  for (const auto& c : cases) {
    auto st = Verify(c.document, c.signature);
    ASSERT_FALSE(st.has_value()) << c.name;
    EXPECT_TRUE(Is(st.error(), ErrSignatureMismatch)) << c.name << ": " << st.error().Text();
    // The same text for every row, so the message does not reveal which check failed.
    EXPECT_EQ(st.error().Text(), "signing: signature does not match");
  }
}

TEST_F(VerifyTest, TriesEveryKeyInOrder) {
  testing::TestSigner first;
  testing::TestSigner second;
  // The second key is padded with white space and still verifies, so keys are trimmed before use.
  SetReleaseKeysForTesting({first.PublicKeyBase64(), "  " + second.PublicKeyBase64() + "\n"});
  EXPECT_TRUE(Verify(kDocument, first.Sign(kDocument)).has_value());
  EXPECT_TRUE(Verify(kDocument, second.Sign(kDocument)).has_value());
}

TEST_F(VerifyTest, MalformedKeyFailsEveryVerification) {
  testing::TestSigner signer;
  const std::string sig = signer.Sign(kDocument);
  const std::string good = signer.PublicKeyBase64();
  // Decoded keys of 31 and 33 bytes are both refused; a single bad key spoils a list that also
  // holds a good one.
  const std::string shortKey = crypto::Base64Encode(std::string(31, 'k'));
  for (const auto& keys :
       std::vector<std::vector<std::string>>{{good, shortKey},
                                             {"not base64!"},
                                             {good, ""},
                                             {crypto::Base64Encode(std::string(33, 'k'))}}) {
    SetReleaseKeysForTesting(keys);
    // Verify and CheckReleaseKeys must report the same malformed-key error for each list.
    for (const Status& st : {Verify(kDocument, sig), CheckReleaseKeys()}) {
      ASSERT_FALSE(st.has_value());
      EXPECT_TRUE(Is(st.error(), ErrMalformedReleaseKey));
      EXPECT_EQ(st.error().Text(), "signing: a compiled-in release public key is malformed");
    }
  }
}

// A build without keys (every development build) can check nothing, so it
// accepts nothing that needs a signature, however the signature looks.
TEST_F(VerifyTest, EmptyKeyListRefusesEverything) {
  testing::TestSigner signer;  // installs its key: cleared below
  // Clears the key the signer installed, leaving an empty list.
  SetReleaseKeysForTesting({});
  // Even a correct signature from the signer is refused, as is CheckReleaseKeys itself.
  for (const Status& st : {Verify(kDocument, ""), Verify(kDocument, "garbage"),
                           Verify(kDocument, signer.Sign(kDocument)), CheckReleaseKeys()}) {
    ASSERT_FALSE(st.has_value());
    EXPECT_TRUE(Is(st.error(), ErrNoReleaseKey));
    EXPECT_NE(st.error().Text().find("HERALD_RELEASE_KEYS"), std::string::npos)
        << "the refusal says how to give the build a key";
  }
}

}  // namespace
}  // namespace herald::signing
