/*
 * Seals the profile document with AES-GCM under the store's key and opens it again, binding each
 * seal to kAdditionalData. encrypt puts a fresh nonce in front of the sealed bytes, and decrypt
 * splits there at kAesGcmNonceSize.
 */
#include "profile/seal.h"

#include "crypto/aes_gcm.h"
#include "crypto/random.h"
#include "profile/profile.h"

namespace herald::profile::detail {

Result<std::string> encrypt(std::string_view key, std::string_view plaintext) {
  std::string out = crypto::RandomBytes(crypto::kAesGcmNonceSize);
  auto sealed = crypto::AesGcmSeal(key, out, plaintext, kAdditionalData);
  if (!sealed) return Error::Wrap("profile", sealed.error());
  out += *sealed;
  return out;
}

Result<crypto::SecretString> decrypt(std::string_view key, std::string_view data) {
  if (data.size() < crypto::kAesGcmNonceSize) return ErrCorruptStore;
  return crypto::AesGcmOpen(key, data.substr(0, crypto::kAesGcmNonceSize),
                            data.substr(crypto::kAesGcmNonceSize), kAdditionalData);
}

}  // namespace herald::profile::detail
