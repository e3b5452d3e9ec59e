// Handing things to the desktop: addresses to the default browser, folders to
// the file manager.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace herald::platform {

// Opens a web address (http or https only) in the default browser without
// waiting for it. Anything else is refused: the desktop "opens" programs and
// documents too, so a crafted text must never reach it.
Status OpenURL(const std::string& url);
// The refusal OpenURL gives for an address that is not http or https.
Status CheckOpenableURL(const std::string& url);
// Opens a local HTML page (a file the launcher wrote) in the default browser.
Status OpenPage(const std::filesystem::path& page);
// Opens a folder in the file manager without waiting for it.
Status OpenFolder(const std::filesystem::path& folder);
// Whether a graphical desktop is available to open things on.
bool HasDisplay();

}  // namespace herald::platform
