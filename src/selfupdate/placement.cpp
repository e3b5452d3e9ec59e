// Making the staged program ready beside the executable and putting it in
// place: a rename on the same volume; across volumes a copy next to the
// executable, flushed and checked again before anything is renamed.
#include <array>

#include "base/strings.h"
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

herald::Result<ReadyBuild> ReadyBuild::Prepare(const fs::path& staged, const fs::path& exe,
                                               bool sameVolume, const Latest& latest) {
  if (sameVolume) {
    HERALD_TRY(platform::SetPermissions(staged, layout::ExecutableMode()));
    return ReadyBuild(staged, std::nullopt);
  }
  // The temporary copy is removed by its destructor on every failure.
  const std::string prefix = PathText(exe.filename()) + ".update-";
  HERALD_ASSIGN_OR_RETURN(platform::TempFile copy,
                          platform::TempFile::CreateWithPrefix(exe.parent_path(), prefix, {}));
  HERALD_TRY(copyInto(staged, copy));
  HERALD_TRY(copy.Finish(layout::ExecutableMode()));
  HERALD_TRY(verifyStagedFile(copy.Path(), latest));
  return ReadyBuild(staged, std::move(copy));
}

Status ReadyBuild::PlaceAt(const fs::path& exe,
                           const std::function<Status(const fs::path&, const fs::path&)>& rename) {
  if (copy_) return copy_->CommitTo(exe);
  return rename(staged_, exe);
}

}  // namespace herald::selfupdate
