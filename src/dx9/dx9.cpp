#include "dx9/dx9.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "base/case_fold.h"
#include "base/strings.h"
#include "platform/file.h"
#include "platform/syserror.h"

namespace herald::dx9 {
namespace {

namespace fs = std::filesystem;

// `name` inside `dir`: the exact spelling when it exists, else the first entry
// whose name matches ignoring letter case, else the exact spelling (absent).
fs::path findFolded(const fs::path& dir, std::string_view name) {
  fs::path exact = dir / PathFromText(name);
  if (platform::Lstat(exact)) return exact;
  const std::string wanted = FoldCase(name);
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (FoldCase(PathText(it->path().filename())) == wanted) return it->path();
  }
  return exact;
}

}  // namespace

Result<bool> Checker::Check() const {
  const std::string windir = WinDir.empty() ? defaultWinDir() : WinDir;
  if (windir.empty()) return false;
  const fs::path sysWow64 = findFolded(PathFromText(windir), "SysWOW64");
  for (const char* name : kRequiredFiles) {
    auto info = platform::Stat(findFolded(sysWow64, name));
    if (!info) {
      if (platform::IsNotExist(info.error())) return false;
      return info.error();
    }
    if (!info->isRegular) return false;
  }
  return true;
}

}  // namespace herald::dx9
