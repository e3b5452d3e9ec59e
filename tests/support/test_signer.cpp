#include "support/test_signer.h"

#include <cstdio>
#include <cstdlib>

#include "crypto/base64.h"
#include "signing/signing.h"

namespace herald::testing {
namespace {

template <class T>
T valueOrAbort(Result<T> result, const char* what) {
  if (!result) {
    std::fprintf(stderr, "TestSigner: %s: %s\n", what, result.error().Text().c_str());
    std::abort();
  }
  return std::move(*result);
}

}  // namespace

TestSigner::TestSigner()
    : key_(valueOrAbort(crypto::Ed25519Generate(), "generate key")),
      publicKeyBase64_(crypto::Base64Encode(key_.publicKey)) {
  Install();
}

std::string TestSigner::Sign(std::string_view document) const {
  return crypto::Base64Encode(valueOrAbort(crypto::Ed25519Sign(key_, document), "sign"));
}

void TestSigner::Install() const { signing::SetReleaseKeysForTesting({publicKeyBase64_}); }

}  // namespace herald::testing
