// The publications of both launcher builds.
#include "pe/pe.h"
#include "selfupdate/elf_image.h"
#include "selfupdate/release_layout.h"

namespace herald::selfupdate::layout {
namespace {

// Windows: the URL and staged suffixes are both ".exe", and the format check goes to the PE
// validator.
constexpr TargetLayout kWindows{
    .metadataPath = "/launcher_latest.json",
    .executableName = "TheGildedHerald.exe",
    .urlSuffix = ".exe",
    .stagedSuffix = ".exe",
    .checkFormat = pe::ValidateLauncherExecutable,
};

// Linux: the URL suffix holds the slash and the whole file name, so an address must end in exactly
// that file, while the staged suffix only tags the platform.
constexpr TargetLayout kLinux{
    .metadataPath = "/launcher_latest_linux.json",
    .executableName = "TheGildedHerald-linux-x86_64",
    .urlSuffix = "/TheGildedHerald-linux-x86_64",
    .stagedSuffix = "-linux-x86_64",
    .checkFormat = ValidateELFLauncher,
};

}  // namespace

// Anything other than kWindows selects Linux; the static layouts outlive every returned reference.
const TargetLayout& LayoutOf(Target target) {
  return target == Target::kWindows ? kWindows : kLinux;
}

std::string_view MetadataPath() { return LayoutOf(ThisTarget()).metadataPath; }
std::string_view ExecutableName() { return LayoutOf(ThisTarget()).executableName; }
std::string_view URLSuffix() { return LayoutOf(ThisTarget()).urlSuffix; }
std::string_view StagedSuffix() { return LayoutOf(ThisTarget()).stagedSuffix; }
Status CheckExecutableFormat(std::string_view image) {
  return LayoutOf(ThisTarget()).checkFormat(image);
}

}  // namespace herald::selfupdate::layout
