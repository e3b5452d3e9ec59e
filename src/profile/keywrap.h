// Key wrapping: how the store's data key is protected at rest. The store
// writes whatever Wrap returns to profiles.key and hands that back to
// Unwrap; only the wrapper knows what the bytes mean.
#pragma once

#include <memory>
#include <string_view>

#include "base/result.h"
#include "crypto/secret.h"

namespace herald::profile {

// The wrapper's key is out of reach for now (no keyring service answered),
// which is not a sign of damage: the store reports it without the
// corrupt-store identity, so nobody is invited to reset a sound store.
inline const Sentinel ErrKeyUnavailable{"profile: key service unavailable"};

// Protects the 32-byte data key. Implementations are thread-safe.
class KeyWrapper {
 public:
  virtual ~KeyWrapper() = default;
  // The bytes to keep in profiles.key for `key`.
  virtual Result<crypto::SecretString> Wrap(std::string_view key) = 0;
  // The key that Wrap turned into `wrapped`. Any error makes the store
  // corrupt, except ErrKeyUnavailable.
  virtual Result<crypto::SecretString> Unwrap(std::string_view wrapped) = 0;
  // Drops whatever Wrap kept outside `wrapped` (a keyring item), when the
  // store that used it is reset. Nothing to do by default.
  virtual Status Forget(std::string_view /*wrapped*/) { return Ok(); }
};

// The system's wrapper: DPAPI in the current user's scope on Windows; on
// Linux the desktop's Secret Service, or an owner-only file when none answers.
std::shared_ptr<KeyWrapper> DefaultKeyWrapper();

}  // namespace herald::profile
