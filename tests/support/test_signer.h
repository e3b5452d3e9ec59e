// A throw-away Ed25519 release key for tests that sign documents.
#pragma once

#include <string>
#include <string_view>

#include "crypto/ed25519.h"

namespace herald::testing {

// Generates a fresh key and installs it as the only release key (through
// signing::SetReleaseKeysForTesting), so signing::Verify accepts exactly the
// documents this signer signs. Aborts the test program when the key cannot be
// made.
class TestSigner {
 public:
  TestSigner();

  // The standard Base64 text of the 32-byte public key, as a release key entry.
  const std::string& PublicKeyBase64() const { return publicKeyBase64_; }
  // The text of a detached signature file for `document`: the Base64 text of
  // its Ed25519 signature.
  std::string Sign(std::string_view document) const;
  // Makes this key the only release key again (after another signer took over).
  void Install() const;

 private:
  crypto::Ed25519KeyPair key_;
  std::string publicKeyBase64_;
};

}  // namespace herald::testing
