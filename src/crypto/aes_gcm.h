// AES-256 in GCM mode: authenticated encryption with additional data.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"
#include "crypto/secret.h"

namespace herald::crypto {

inline constexpr std::size_t kAesGcmKeySize = 32;
inline constexpr std::size_t kAesGcmNonceSize = 12;
inline constexpr std::size_t kAesGcmTagSize = 16;

// The ciphertext of `plaintext` followed by the 16-byte tag, under `key`
// (32 bytes) and `nonce` (12 bytes; never reuse one with the same key),
// authenticating `aad` as well. Errors: "aes cipher: <cause>" when the
// cipher cannot be set up with the key, "gcm: <cause>" for the mode's steps.
Result<std::string> AesGcmSeal(std::string_view key, std::string_view nonce,
                               std::string_view plaintext, std::string_view aad);

// The plaintext of `sealed` (ciphertext followed by the tag), made by
// AesGcmSeal with the same key, nonce and additional data. A wrong key,
// nonce or additional data, or any change to `sealed`, gives
// "gcm: message authentication failed"; other errors as for AesGcmSeal.
Result<SecretString> AesGcmOpen(std::string_view key, std::string_view nonce,
                                std::string_view sealed, std::string_view aad);

}  // namespace herald::crypto
