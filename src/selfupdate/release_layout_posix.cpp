// The Linux build: TheGildedHerald-linux-x86_64, an ELF64 x86-64 executable.
#include "platform/file.h"
#include "selfupdate/elf_image.h"
#include "selfupdate/release_layout.h"

namespace herald::selfupdate::layout {

std::string_view MetadataPath() { return "/launcher_latest_linux.json"; }
std::string_view ExecutableName() { return "TheGildedHerald-linux-x86_64"; }
std::string_view URLSuffix() { return "/TheGildedHerald-linux-x86_64"; }
std::string_view StagedSuffix() { return "-linux-x86_64"; }
Status CheckExecutableFormat(std::string_view image) { return ValidateELFLauncher(image); }
unsigned ExecutableMode() { return 0755; }

bool SameVolume(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Linux has no volume names: the device id of the file system decides.
  auto sa = platform::StatFile(a);
  auto sb = platform::StatFile(b);
  return sa && sb && sa->device == sb->device;
}

}  // namespace herald::selfupdate::layout
