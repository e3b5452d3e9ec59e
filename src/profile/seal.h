// The sealing of profiles.enc: nonce, AES-256-GCM ciphertext, tag.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "crypto/secret.h"

namespace herald::profile::detail {

// Authenticated with every seal and open. Changing it makes every existing
// store unreadable.
inline constexpr std::string_view kAdditionalData = "TheGildedHerald profile store v1";
static_assert(kAdditionalData.size() == 32);

// A fresh random nonce followed by the sealed plaintext. Errors:
// "profile: aes cipher: <cause>", "profile: gcm: <cause>".
Result<std::string> encrypt(std::string_view key, std::string_view plaintext);

// The plaintext of encrypt's output. Data shorter than a nonce gives
// ErrCorruptStore; a failed authentication the cipher's error.
Result<crypto::SecretString> decrypt(std::string_view key, std::string_view data);

}  // namespace herald::profile::detail
