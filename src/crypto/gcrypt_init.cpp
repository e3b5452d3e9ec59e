#include "crypto/gcrypt_init.h"

#include <gcrypt.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string_view>

namespace herald::crypto {
namespace {

// libgcrypt's entropy gatherer on Windows notes, at the first random bytes,
// that the system's disk performance counters are off ("diskperf -y"). The
// counters are one source among many in that pool; the note would only reach
// a player's terminal. Every other message is written as libgcrypt would.
void logMessage(void*, int level, const char* format, va_list args) {
  if (level == GCRY_LOG_INFO &&
      std::string_view(format).find("diskperf") != std::string_view::npos) {
    return;
  }
  std::vfprintf(stderr, format, args);
}

}  // namespace

void EnsureGcrypt() {
  static std::once_flag once;
  std::call_once(once, [] {
    gcry_set_log_handler(logMessage, nullptr);
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

}  // namespace herald::crypto
