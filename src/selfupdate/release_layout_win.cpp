// The Windows build: TheGildedHerald.exe, a PE32+ x86-64 image.
#include "pe/pe.h"
#include "selfupdate/release_layout.h"

namespace herald::selfupdate::layout {

std::string_view MetadataPath() { return "/launcher_latest.json"; }
std::string_view ExecutableName() { return "TheGildedHerald.exe"; }
std::string_view URLSuffix() { return ".exe"; }
std::string_view StagedSuffix() { return ".exe"; }
Status CheckExecutableFormat(std::string_view image) {
  return pe::ValidateLauncherExecutable(image);
}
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
