// Handing things to the desktop: addresses to the default browser, folders to
// the file manager.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace herald::platform {

// Opens an address in the default browser without waiting for it.
Status OpenURL(const std::string& url);
// Opens a folder in the file manager without waiting for it.
Status OpenFolder(const std::filesystem::path& folder);
// Whether a graphical desktop is available to open things on.
bool HasDisplay();

}  // namespace herald::platform
