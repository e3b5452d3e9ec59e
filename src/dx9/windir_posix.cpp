#include "base/strings.h"
#include "dx9/dx9.h"
#include "platform/env.h"
#include "platform/paths.h"

namespace herald::dx9 {

// The client runs through Wine here, so its Windows directory is the prefix's.
std::string defaultWinDir() {
  if (std::string windir = platform::Getenv("WINDIR"); !windir.empty()) return windir;
  std::filesystem::path prefix = PathFromText(platform::Getenv("WINEPREFIX"));
  if (prefix.empty()) {
    auto home = platform::HomeDir();
    if (!home) return {};
    prefix = *home / ".wine";
  }
  return PathText(prefix / "drive_c" / "windows");
}

}  // namespace herald::dx9
