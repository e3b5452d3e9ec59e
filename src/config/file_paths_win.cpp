#include "config/remote_internal.h"

namespace herald::config::detail {

// file:///C:/dir/x.json names C:\dir\x.json.
bool WindowsFilePaths() { return true; }

}  // namespace herald::config::detail
