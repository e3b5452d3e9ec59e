// The Linux key wrapper: the data key is kept in the desktop's Secret
// Service when one answers on the session bus, otherwise in profiles.key
// itself, which only its owner may read.
//
// profiles.key says which of the two holds the key, and that choice, made
// when the store's key is created, is never changed afterwards:
//   "herald-key:secret-service\n" + the 32 hex digits naming the keyring item
//   "herald-key:file\n" + the 32 raw key bytes
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "crypto/secret.h"
#include "profile/keywrap.h"

namespace herald::profile {

// The desktop's secret store as the wrapper uses it: one text secret per
// store, found by the store's item id. Thread-safe.
class SecretService {
 public:
  virtual ~SecretService() = default;
  // Saves `secret` under `id`. An error means the key must be kept elsewhere.
  virtual Status Store(std::string_view id, std::string_view secret) = 0;
  // The secret saved under `id`, or nullopt when the service holds none.
  // ErrKeyUnavailable (wrapped) when no service answered, or when the item
  // is there but its keyring stayed locked (the player dismissed the unlock
  // prompt, or none could be shown).
  virtual Result<std::optional<crypto::SecretString>> Lookup(std::string_view id) = 0;
  // Deletes the secret saved under `id`; one that is not there is fine.
  virtual Status Clear(std::string_view id) = 0;
};

// The Secret Service through libsecret. Without DBUS_SESSION_BUS_ADDRESS it
// answers ErrKeyUnavailable at once, never starting a bus. Otherwise the
// service must answer a ping within `answerTimeout`, and each store or
// lookup (which may wait for the user to unlock the keyring) is given up
// after `callTimeout`, so a hung bus never blocks for longer.
std::shared_ptr<SecretService> NewLibsecretService(
    std::chrono::milliseconds answerTimeout = std::chrono::seconds(2),
    std::chrono::milliseconds callTimeout = std::chrono::seconds(60));

class PosixKeyWrapper : public KeyWrapper {
 public:
  explicit PosixKeyWrapper(std::shared_ptr<SecretService> service);

  // Saves the key in the Secret Service under a new item id; when that
  // fails, keeps the key in the wrapped bytes themselves. The first time a
  // wrapper makes or reads such a key it notes in the support log that
  // profile passwords are protected by file permissions only
  // (DefaultKeyWrapper is one wrapper per process, so the line comes once).
  Result<crypto::SecretString> Wrap(std::string_view key) override;
  // Reads the key back from wherever Wrap put it. A key kept in the Secret
  // Service is never looked for elsewhere: when the service does not answer
  // the error carries ErrKeyUnavailable.
  Result<crypto::SecretString> Unwrap(std::string_view wrapped) override;
  // Deletes the keyring item a key kept in the Secret Service lives in.
  Status Forget(std::string_view wrapped) override;

 private:
  void noteFilePermissionsOnly();

  std::shared_ptr<SecretService> service_;
  std::once_flag noted_;
};

}  // namespace herald::profile
