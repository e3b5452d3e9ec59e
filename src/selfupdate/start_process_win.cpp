// The updated launcher starts the way the game does: CreateProcess, detached
// from this console, in a process group of its own.
#include "launch/launch.h"
#include "selfupdate/start_process.h"

namespace herald::selfupdate {

Status StartDetached(const std::filesystem::path& program, const std::vector<std::string>& args) {
  auto started = launch::DefaultExec({.Program = program, .Args = args});
  if (!started) return started.error();
  return Ok();
}

}  // namespace herald::selfupdate
