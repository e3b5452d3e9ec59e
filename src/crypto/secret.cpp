#include "crypto/secret.h"

#include <cstring>

namespace herald::crypto {

void Wipe(void* data, std::size_t size) noexcept {
  if (data == nullptr || size == 0) return;
  std::memset(data, 0, size);
  // The barrier tells the compiler that the zeroed memory is read, so the
  // memset above is not removed as a store to memory about to be freed.
  asm volatile("" : : "r"(data) : "memory");
}

void WipeString(std::string& s) noexcept {
  Wipe(s.data(), s.capacity() + 1);
  s.clear();
}

SecretString& SecretString::operator=(const SecretString& other) {
  if (this != &other) {
    wipeOwn();
    WipingString::operator=(other);
  }
  return *this;
}

SecretString& SecretString::operator=(SecretString&& other) noexcept {
  if (this != &other) {
    // Taking over another's block leaves the inline buffer unused: wipe it
    // before it is abandoned.
    wipeOwn();
    WipingString::operator=(std::move(other));
  }
  return *this;
}

SecretString& SecretString::operator=(std::string_view bytes) {
  wipeOwn();
  assign(bytes.data(), bytes.size());
  return *this;
}

SecretString::~SecretString() { wipeOwn(); }

// Wipes the whole buffer in use, the terminating zero included; the string
// keeps its capacity and reads as empty afterwards.
void SecretString::wipeOwn() noexcept {
  Wipe(data(), capacity() + 1);
  clear();
}

}  // namespace herald::crypto
