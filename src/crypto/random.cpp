#include "crypto/random.h"

#include <gcrypt.h>

#include "base/strings.h"
#include "crypto/gcrypt_init.h"

namespace herald::crypto {

std::string RandomBytes(std::size_t n) {
  EnsureGcrypt();
  std::string out(n, '\0');
  gcry_randomize(out.data(), out.size(), GCRY_STRONG_RANDOM);
  return out;
}

std::string RandomHex(std::size_t n) { return HexLower(RandomBytes(n)); }

}  // namespace herald::crypto
