// The cryptographically secure random source.
#pragma once

#include <cstddef>
#include <string>

#include "crypto/secret.h"

namespace herald::crypto {

// `n` random bytes from the operating system's strong source (via libgcrypt).
std::string RandomBytes(std::size_t n);
// `n` random bytes for a secret (a key), in memory that is wiped on release.
SecretString RandomSecret(std::size_t n);
// `n` random bytes as lowercase hex (2n characters).
std::string RandomHex(std::size_t n);

}  // namespace herald::crypto
