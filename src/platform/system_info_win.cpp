/*
 * Reports "windows" and the processor family, checking both the GCC/Clang and the MSVC predefined
 * macros, so either compiler gives the same name.
 */
#include "platform/system_info.h"

namespace herald::platform {

const char* OSName() { return "windows"; }

const char* ArchName() {
#if defined(__x86_64__) || defined(_M_X64)
  return "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#else
  return "unknown";
#endif
}

}  // namespace herald::platform
