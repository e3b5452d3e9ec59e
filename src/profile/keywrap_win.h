// The Windows key wrapper: DPAPI in the current user's scope, so only the
// same Windows user on the same machine can unwrap the key.
#pragma once

#include <string_view>

#include "profile/keywrap.h"

namespace herald::profile {

// Optional entropy mixed into every protect and unprotect. Changing it
// makes every existing key file unreadable.
inline constexpr std::string_view kDPAPIEntropy = "TheGildedHerald profile key entropy";
static_assert(kDPAPIEntropy.size() == 35);

class DPAPIWrapper : public KeyWrapper {
 public:
  // CryptProtectData without description or prompt (UI forbidden).
  // Error: "dpapi protect: <system error>".
  Result<crypto::SecretString> Wrap(std::string_view key) override;
  // CryptUnprotectData of Wrap's output. Error: "dpapi unprotect: <system error>".
  Result<crypto::SecretString> Unwrap(std::string_view wrapped) override;
};

}  // namespace herald::profile
