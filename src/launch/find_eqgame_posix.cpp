// Finding running clients on Linux by walking /proc. A client started through
// Wine shows as eqgame.exe either in its command name or in its first
// argument (Wine writes the Windows path of the program there).
#include <charconv>
#include <filesystem>

#include "base/strings.h"
#include "launch/launch.h"
#include "launch/proc_fs_posix.h"
#include "platform/file.h"

namespace herald::launch {
namespace {

constexpr std::string_view kGameName = "eqgame.exe";

// The last component of `path`, split at '/' or '\'.
std::string_view baseName(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool isGame(std::int64_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid);
  if (auto comm = platform::ReadFileUpTo(dir + "/comm", 64)) {
    std::string_view name = *comm;
    if (name.ends_with('\n')) name.remove_suffix(1);
    if (EqualFoldASCII(name, kGameName)) return true;
  }
  auto cmdline = platform::ReadFileUpTo(dir + "/cmdline", 4096);
  if (!cmdline) return false;
  const std::string_view first(cmdline->c_str());  // up to the first NUL
  return EqualFoldASCII(baseName(first), kGameName);
}

}  // namespace

Result<std::vector<std::int64_t>> FindEqgameProcesses() {
  std::vector<std::int64_t> pids;
  std::error_code ec;
  std::filesystem::directory_iterator it("/proc", ec);
  if (ec) return Error::System("list processes: " + ec.message(), ec);
  for (const auto end = std::filesystem::directory_iterator(); it != end;) {
    const std::string name = it->path().filename().string();
    std::int64_t pid = 0;
    const auto [rest, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // An ended client waiting to be reaped is not running.
    if (err == std::errc() && rest == name.data() + name.size() && pid > 0 && isGame(pid)) {
      if (const auto state = detail::ProcState(pid); !state || !detail::IsEndedState(*state)) {
        pids.push_back(pid);
      }
    }
    it.increment(ec);
    if (ec) return Error::System("list processes: " + ec.message(), ec);
  }
  return pids;
}

}  // namespace herald::launch
