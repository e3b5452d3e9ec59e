#include "base/strings.h"
#include "platform/env.h"
#include "platform/open.h"
#include "platform/spawn_posix.h"

namespace herald::platform {

// xdg-open as a separate program (never through a shell), reaped in the
// background.
Status OpenURL(const std::string& url) {
  HERALD_TRY(CheckOpenableURL(url));
  return SpawnDetached({.argv = {"xdg-open", url}});
}

Status OpenFolder(const std::filesystem::path& folder) {
  return SpawnDetached({.argv = {"xdg-open", PathText(folder)}});
}

Status OpenPage(const std::filesystem::path& page) {
  return SpawnDetached({.argv = {"xdg-open", PathText(page)}});
}

bool HasDisplay() { return !Getenv("DISPLAY").empty() || !Getenv("WAYLAND_DISPLAY").empty(); }

}  // namespace herald::platform
