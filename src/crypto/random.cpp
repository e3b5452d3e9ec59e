/*
 * Fills buffers from libgcrypt's strong random level after the one-time initialisation; one
 * template serves both plain strings and SecretString.
 */
#include "crypto/random.h"

#include <gcrypt.h>

#include "base/strings.h"
#include "crypto/gcrypt_init.h"

namespace herald::crypto {
namespace {

template <class S>
S randomString(std::size_t n) {
  EnsureGcrypt();
  S out(n, '\0');
  gcry_randomize(out.data(), out.size(), GCRY_STRONG_RANDOM);
  return out;
}

}  // namespace

std::string RandomBytes(std::size_t n) { return randomString<std::string>(n); }

SecretString RandomSecret(std::size_t n) { return randomString<SecretString>(n); }

// Two hex characters per byte: n = 16 gives 32 characters.
std::string RandomHex(std::size_t n) { return HexLower(RandomBytes(n)); }

}  // namespace herald::crypto
