#include "config/remote_internal.h"

namespace herald::config::detail {

// POSIX paths are used as the address gives them.
bool WindowsFilePaths() { return false; }

}  // namespace herald::config::detail
