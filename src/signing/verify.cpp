/*
 * Checks Ed25519 signatures against the release keys. Verify and CheckReleaseKeys both call
 * decodeKeys, which Base64-decodes each trimmed entry and stops at the first failure.
 * VerifyWithKeys then decodes the signature and tries each key in order.
 */
#include "base/strings.h"
#include "crypto/base64.h"
#include "crypto/ed25519.h"
#include "signing/signing.h"

namespace herald::signing {
namespace {

// Decodes every key; the list is read afresh on each call so a malformed
// entry fails every verification the same way.
Result<std::vector<std::string>> decodeKeys() {
  std::vector<std::string> keys;
  const std::vector<std::string> entries = ReleaseKeys();
  // An empty list is reported as having no key, before any entry is decoded.
  if (entries.empty()) return ErrNoReleaseKey;
  for (const std::string& entry : entries) {
    auto key = crypto::Base64Decode(TrimSpace(entry));
    if (!key || key->size() != crypto::kEd25519PublicKeySize) return ErrMalformedReleaseKey;
    keys.push_back(std::move(*key));
  }
  return keys;
}

}  // namespace

Status Verify(std::string_view document, std::string_view signatureFile) {
  HERALD_ASSIGN_OR_RETURN(auto keys, decodeKeys());
  return VerifyWithKeys(keys, document, signatureFile);
}

Status CheckReleaseKeys() {
  HERALD_TRY(decodeKeys());
  return Ok();
}

Status VerifyWithKeys(std::span<const std::string> keys, std::string_view document,
                      std::string_view signatureFile) {
  auto signature = crypto::Base64Decode(TrimSpace(signatureFile));
  // A signature that does not decode, or has the wrong length, is reported as a mismatch, with no
  // error of its own.
  if (!signature || signature->size() != crypto::kEd25519SignatureSize) {
    return ErrSignatureMismatch;
  }
  for (const std::string& key : keys) {
    if (crypto::Ed25519Verify(key, document, *signature)) return Ok();
  }
  return ErrSignatureMismatch;
}

}  // namespace herald::signing
