// Putting the staged program at the executable's path: a rename on the same
// volume; across volumes a copy next to the executable, flushed and checked
// again, renamed over it.
#include <array>

#include "platform/atomic_file.h"
#include "platform/file.h"
#include "selfupdate/internal.h"
#include "selfupdate/release_layout.h"

namespace herald::selfupdate {
namespace {

Status copyInto(const fs::path& from, platform::TempFile& to) {
  HERALD_ASSIGN_OR_RETURN(platform::File source, platform::File::OpenRead(from));
  std::array<char, 1 << 16> buffer{};
  while (true) {
    HERALD_ASSIGN_OR_RETURN(const std::size_t n, source.Read(buffer.data(), buffer.size()));
    if (n == 0) break;
    HERALD_TRY(to.Write(std::string_view(buffer.data(), n)));
  }
  return source.Close();
}

}  // namespace

Status moveIntoPlace(const Applier& applier, const fs::path& staged, const fs::path& exe,
                     bool sameVolume, const Latest& latest) {
  if (sameVolume) {
    HERALD_TRY(platform::SetPermissions(staged, layout::ExecutableMode()));
    if (applier.Rename) return applier.Rename(staged, exe);
    return platform::Rename(staged, exe);
  }
  // The temporary copy is removed by its destructor on every failure.
  const std::string prefix = exe.filename().string() + ".update-";
  HERALD_ASSIGN_OR_RETURN(platform::TempFile copy,
                          platform::TempFile::CreateWithPrefix(exe.parent_path(), prefix, {}));
  HERALD_TRY(copyInto(staged, copy));
  HERALD_TRY(copy.Finish(layout::ExecutableMode()));
  HERALD_TRY(verifyStagedFile(copy.Path(), latest));
  return copy.CommitTo(exe);
}

}  // namespace herald::selfupdate
