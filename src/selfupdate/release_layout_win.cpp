// This program is the Windows build.
#include "selfupdate/release_layout.h"

namespace herald::selfupdate::layout {

Target ThisTarget() { return Target::kWindows; }
unsigned ExecutableMode() { return 0755; }

bool SameVolume(const std::filesystem::path& a, const std::filesystem::path& b) {
  // The volume name is the drive letter ("C:") or the share prefix
  // ("\\server\share"), compared as exact texts.
  std::error_code ea, eb;
  const auto absoluteA = std::filesystem::absolute(a, ea);
  const auto absoluteB = std::filesystem::absolute(b, eb);
  return !ea && !eb && absoluteA.root_name() == absoluteB.root_name();
}

}  // namespace herald::selfupdate::layout
