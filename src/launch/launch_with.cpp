// LaunchWith: the path rules that decide what may be started, then the start.
#include <string>

#include "base/strings.h"
#include "launch/launch.h"
#include "launch/process_handle.h"
#include "platform/file.h"
#include "platform/syserror.h"

namespace herald::launch {
namespace {

namespace fs = std::filesystem;

const Sentinel ErrNotExist{
    "The game program is missing from the client folder. Patch the client, then play."};
const Sentinel ErrOutsideRoot{"The game program must be inside the client folder."};
const Sentinel ErrNotRegular{
    "The game program in the client folder is not a file. Patch the client, then play."};
constexpr std::string_view kExeUnchecked = "The game program could not be checked";

// The client folder, made absolute, links resolved and cleaned.
Result<fs::path> canonicalRoot(std::string_view root) {
  const std::string_view trimmed = TrimSpace(root);
  if (trimmed.empty()) return Error("Choose your EverQuest client folder in the Armory first.");
  auto folder = platform::CanonicalFolder(PathFromText(trimmed));
  if (!folder && Is(folder.error(), platform::ErrNotAFolder)) {
    return Error("The client folder is not a folder. Choose it again in the Armory.");
  }
  if (!folder && platform::IsNotExist(folder.error())) {
    return Error("The client folder no longer exists. Choose it again in the Armory.");
  }
  if (!folder) return Error::Wrap("The client folder could not be opened", folder.error());
  return folder;
}

// Whether `relative` (the executable's path relative to the root) leaves the
// root: "..", a path starting with "..", an absolute path, or none at all.
bool climbsOut(const fs::path& relative) {
  if (relative.empty() || relative.is_absolute()) return true;
  const std::string text = PathText(relative);
  return text == ".." || text.starts_with("..\\") || text.starts_with("../");
}

// The executable `name` inside `root`, every link resolved, checked to be a
// regular file inside the root.
Result<fs::path> resolveExecutable(const fs::path& root, std::string_view name) {
  auto resolved = platform::Canonical(root / PathFromText(name));
  if (!resolved) {
    if (platform::IsNotExist(resolved.error())) return ErrNotExist;
    return Error::Wrap(kExeUnchecked, resolved.error());
  }
  std::error_code ec;
  const fs::path exe = fs::absolute(*resolved, ec);
  if (ec) return Error::Wrap(kExeUnchecked, Error::System(ec.message(), ec));
  if (climbsOut(exe.lexically_relative(root))) return ErrOutsideRoot;
  // Lstat reports a symbolic link, a junction or any other reparse point as a link.
  auto info = platform::Lstat(exe);
  if (!info) {
    if (platform::IsNotExist(info.error())) return ErrNotExist;
    return Error::Wrap(kExeUnchecked, info.error());
  }
  if (info->isLink || !info->isRegular) return ErrNotRegular;
  return exe;
}

}  // namespace

Result<Proc> Launcher::LaunchWith(std::string_view root, std::string_view name,
                                  const LaunchOptions& /*options*/) const {
  HERALD_ASSIGN_OR_RETURN(const fs::path folder, canonicalRoot(root));
  const std::string_view exeName = TrimSpace(name);
  if (exeName.empty()) return Error("launch: executable name must not be empty");
  HERALD_ASSIGN_OR_RETURN(fs::path exe, resolveExecutable(folder, exeName));

  const Command command{
      .Program = std::move(exe),
      .Args = {std::string(kGameArgument)},
      .WorkingDir = folder,
      .CreationFlags = kCreationFlags,
  };
  const Time startedAt = std::chrono::system_clock::now();
  auto pid = Exec(command);
  if (!pid) return Error::Wrap("The game could not be started", pid.error());
  const ProcessRef ref = CaptureProcessRef(*pid, startedAt);
  detail::ReapWhenEnded(*pid);
  return Proc{.PID = *pid, .StartedAt = startedAt, .Ref = ref};
}

Result<Proc> LaunchWith(std::string_view root, std::string_view name,
                        const LaunchOptions& options) {
  return Launcher{}.LaunchWith(root, name, options);
}

}  // namespace herald::launch
