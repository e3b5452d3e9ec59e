/*
 * Holds the release key list behind a mutex, so tests can replace it while other threads read it.
 * ReleaseKeys returns a copy of the test list when one is installed, and the compiled-in keys
 * otherwise.
 */
#include <atomic>
#include <mutex>
#include <optional>

#include "buildinfo/build_info.h"
#include "signing/signing.h"

namespace herald::signing {
namespace {

struct KeyOverride {
  std::mutex mu;
  std::optional<std::vector<std::string>> keys;
};

KeyOverride& keyOverride() {
  static KeyOverride instance;
  return instance;
}

}  // namespace

std::vector<std::string> ReleaseKeys() {
  auto& o = keyOverride();
  std::lock_guard lock(o.mu);
  if (o.keys) return *o.keys;
  return buildinfo::ReleaseKeys();
}

void SetReleaseKeysForTesting(std::vector<std::string> keys) {
  auto& o = keyOverride();
  std::lock_guard lock(o.mu);
  o.keys = std::move(keys);
}

void ResetReleaseKeysForTesting() {
  auto& o = keyOverride();
  std::lock_guard lock(o.mu);
  o.keys.reset();
}

}  // namespace herald::signing
