/*
 * Reports "linux" as the OS name, and the processor family chosen at compile time from the
 * compiler's predefined macros.
 */
#include "platform/system_info.h"

namespace herald::platform {

const char* OSName() { return "linux"; }

const char* ArchName() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#else
  // Any processor other than x86-64 and AArch64 is reported as "unknown".
  return "unknown";
#endif
}

}  // namespace herald::platform
