// The path rules that keep a patch away from the game executable, the login
// host file, the launcher's private folder and the player's protected files.
#include <algorithm>

#include "base/case_fold.h"
#include "base/strings.h"
#include "manifest/glob.h"
#include "manifest/manifest.h"

namespace herald::manifest {
namespace {

constexpr std::string_view kDirSuffix = "/**";

// The "/"-separated elements of `path`, empty ones included.
std::vector<std::string_view> elements(std::string_view path) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0;;) {
    const std::size_t slash = path.find('/', start);
    out.push_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

// The last element, trailing slashes ignored ("a/b/" -> "b").
std::string_view lastElement(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

// `candidate` and `pattern` are already in lower case.
bool matchesOne(std::string_view candidate, std::string_view pattern) {
  if (!pattern.ends_with(kDirSuffix)) return detail::GlobMatch(pattern, candidate);
  const std::string_view dir = pattern.substr(0, pattern.size() - kDirSuffix.size());
  if (candidate == dir || (candidate.size() > dir.size() && candidate.starts_with(dir) &&
                           candidate[dir.size()] == '/')) {
    return true;
  }
  // The built-in "logs/**" guards the game's log folders wherever they are.
  if (dir != "logs") return false;
  const std::string slashed = ReplaceAll(candidate, "\\", "/");
  const auto parts = elements(slashed);
  return std::find(parts.begin(), parts.end(), "logs") != parts.end();
}

}  // namespace

bool IsForbiddenPlacedPath(std::string_view path) {
  const std::string lowered = FoldCase(ReplaceAll(path, "\\", "/"));
  const std::string_view last = lastElement(lowered);
  if (last == "eqgame.exe" || last == "eqhost.txt") return true;
  const auto parts = elements(lowered);
  return std::find(parts.begin(), parts.end(), ".herald") != parts.end();
}

bool matchesProtected(std::string_view path, const std::vector<std::string>& patterns) {
  const std::string whole = FoldCase(path);
  const std::string_view last = lastElement(whole);
  for (const std::string& pattern : patterns) {
    const std::string lowered = FoldCase(pattern);
    if (matchesOne(whole, lowered) || matchesOne(last, lowered)) return true;
  }
  return false;
}

std::vector<std::string> effectiveProtected(const Manifest& m) {
  std::vector<std::string> out = {"eqclient.ini", "UI_*_*.ini", "*.ini", "logs/**"};
  for (const std::string& pattern : m.Protected) {
    if (std::find(out.begin(), out.end(), pattern) == out.end()) out.push_back(pattern);
  }
  return out;
}

}  // namespace herald::manifest
