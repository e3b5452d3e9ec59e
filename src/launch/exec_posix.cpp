// Starting the game on Linux: the Windows client runs through Wine, as
// "<wine> <eqgame.exe> patchme" in the client folder, its standard streams
// not connected to the launcher's. WINEPREFIX and the rest of the environment
// pass through unchanged.
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "base/strings.h"
#include "launch/launch.h"
#include "platform/env.h"
#include "platform/spawn_posix.h"

namespace herald::launch {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInstallWine =
    "Install Wine (for example the wine package), or set WINE to the Wine program.";

bool isExecutableFile(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// `name` looked up in the folders of PATH, as a shell would.
std::optional<fs::path> findOnPath(std::string_view name) {
  const std::string path = platform::Getenv("PATH");
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view dir = std::string_view(path).substr(start, end - start);
    const fs::path candidate = fs::path(dir.empty() ? "." : std::string(dir)) / std::string(name);
    if (isExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// The Wine program: the one WINE names (a path, or a name looked up on PATH),
// else wine on the PATH.
Result<fs::path> wineProgram() {
  const std::string named(TrimSpace(platform::Getenv("WINE")));
  if (named.empty()) {
    if (auto wine = findOnPath("wine")) return *wine;
    return Error("Wine was not found. " + std::string(kInstallWine));
  }
  if (named.find('/') != std::string::npos) {
    if (isExecutableFile(named)) return fs::path(named);
  } else if (auto wine = findOnPath(named)) {
    return *wine;
  }
  return Error("Wine was not found at " + Quote(named) + " (set in WINE). " +
               std::string(kInstallWine));
}

}  // namespace

Result<std::int64_t> DefaultExec(const Command& command) {
  HERALD_ASSIGN_OR_RETURN(const fs::path wine, wineProgram());
  platform::SpawnRequest request{.argv = {PathText(wine), PathText(command.Program)},
                                 .workingDir = command.WorkingDir,
                                 .nullStdio = true,
                                 .newSession = true};
  request.argv.insert(request.argv.end(), command.Args.begin(), command.Args.end());
  return platform::SpawnProcess(request);
}

}  // namespace herald::launch
