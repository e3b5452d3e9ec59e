// The process-wide list of accepted masked digests, with a test override.
#include <mutex>
#include <optional>

#include "client/client.h"

namespace herald::client {
namespace {

// All state sits behind one mutex. forTesting, when set, hides installed without replacing it, so
// the reset brings the installed list back.
struct Digests {
  std::mutex mu;
  std::vector<std::string> installed;
  std::optional<std::vector<std::string>> forTesting;
};

Digests& digests() {
  static Digests instance;
  return instance;
}

}  // namespace

// Returns a copy made under the lock, so a caller can walk it while another thread installs or
// overrides the list.
std::vector<std::string> AcceptedMaskedDigests() {
  auto& d = digests();
  std::lock_guard lock(d.mu);
  return d.forTesting ? *d.forTesting : d.installed;
}

void InstallAcceptedMaskedDigests(std::vector<std::string> list) {
  auto& d = digests();
  std::lock_guard lock(d.mu);
  d.installed = std::move(list);
}

void SetAcceptedMaskedDigestsForTesting(std::vector<std::string> list) {
  auto& d = digests();
  std::lock_guard lock(d.mu);
  d.forTesting = std::move(list);
}

// Clears only the override and leaves the installed list as it was.
void ResetAcceptedMaskedDigestsForTesting() {
  auto& d = digests();
  std::lock_guard lock(d.mu);
  d.forTesting.reset();
}

}  // namespace herald::client
