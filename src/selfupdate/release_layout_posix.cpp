// This program is the Linux build.
#include "platform/file.h"
#include "selfupdate/release_layout.h"

namespace herald::selfupdate::layout {

Target ThisTarget() { return Target::kLinux; }
unsigned ExecutableMode() { return 0755; }

bool SameVolume(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Linux has no volume names: the device id of the file system decides.
  auto sa = platform::StatFile(a);
  auto sb = platform::StatFile(b);
  return sa && sb && sa->device == sb->device;
}

}  // namespace herald::selfupdate::layout
