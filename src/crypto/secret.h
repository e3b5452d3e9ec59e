// Memory for secrets (keys, passwords, decrypted documents) that is wiped
// before it is given back, so a released secret does not linger in freed
// memory for a later allocation or a crash dump to reveal.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace herald::crypto {

// Overwrites `size` bytes at `data` with zeros; the compiler may not drop it
// as a dead store.
void Wipe(void* data, std::size_t size) noexcept;

// Wipes the whole buffer of `s` (its capacity, not only its size) and
// empties it: for a secret that had to pass through a std::string.
void WipeString(std::string& s) noexcept;

// An allocator that wipes every block before it frees it. Containers that
// hold secrets use it so that growing (which moves the bytes to a new block)
// leaves nothing behind.
template <class T>
struct WipingAllocator {
  using value_type = T;
  using is_always_equal = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;

  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>& /*other*/) noexcept {}  // NOLINT: rebinding

  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    Wipe(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const WipingAllocator<U>& /*other*/) const noexcept {
    return true;
  }
};

// A string whose heap blocks are wiped when freed. Short contents live inside
// the object itself, so holders that must wipe those too use SecretString.
using WipingString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

// A string for secret bytes: every block it used and, on destruction or
// assignment, its own inline buffer are wiped. It converts to string_view
// for reading; it is never made from a std::string implicitly, so a secret
// is not copied by accident into memory that is not wiped.
class SecretString : public WipingString {
 public:
  SecretString() = default;
  explicit SecretString(std::string_view bytes) : WipingString(bytes) {}
  SecretString(std::size_t count, char c) : WipingString(count, c) {}
  SecretString(WipingString&& other) noexcept : WipingString(std::move(other)) {}  // NOLINT
  SecretString(const SecretString& other) = default;
  SecretString(SecretString&& other) noexcept = default;
  SecretString& operator=(const SecretString& other);
  SecretString& operator=(SecretString&& other) noexcept;
  SecretString& operator=(std::string_view bytes);
  ~SecretString();

  std::string_view View() const { return {data(), size()}; }
  friend bool operator==(const SecretString& a, const SecretString& b) {
    return a.View() == b.View();
  }
  friend bool operator==(const SecretString& a, std::string_view b) { return a.View() == b; }
  friend bool operator==(const SecretString& a, const char* b) { return a.View() == b; }

 private:
  void wipeOwn() noexcept;
};

}  // namespace herald::crypto
