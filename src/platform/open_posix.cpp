#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "base/strings.h"
#include "platform/env.h"
#include "platform/open.h"
#include "platform/syserror.h"

extern char** environ;

namespace herald::platform {
namespace {

// Starts `xdg-open <arg>` as a separate program (never through a shell) and
// reaps it in the background.
Status spawnOpener(const std::string& arg) {
  const char* argv[] = {"xdg-open", arg.c_str(), nullptr};
  pid_t pid = 0;
  int rc =
      ::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ);
  if (rc != 0) return SystemError("start", "xdg-open", rc);
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  return Ok();
}

}  // namespace

Status OpenURL(const std::string& url) { return spawnOpener(url); }

Status OpenFolder(const std::filesystem::path& folder) { return spawnOpener(PathText(folder)); }

bool HasDisplay() { return !Getenv("DISPLAY").empty() || !Getenv("WAYLAND_DISPLAY").empty(); }

}  // namespace herald::platform
