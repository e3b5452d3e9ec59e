// Stage: downloads the published program into the staging directory.
#include <fmt/format.h>

#include "base/strings.h"
#include "download/download.h"
#include "platform/file.h"
#include "platform/syserror.h"
#include "selfupdate/applier.h"
#include "selfupdate/errors.h"
#include "selfupdate/internal.h"

namespace herald::selfupdate {
namespace {

// Removes the staged file and its ".part" file unless dismissed.
class stagingCleanup {
 public:
  explicit stagingCleanup(fs::path staged) : staged_(std::move(staged)) {}
  stagingCleanup(const stagingCleanup&) = delete;
  stagingCleanup& operator=(const stagingCleanup&) = delete;
  ~stagingCleanup() {
    if (dismissed_) return;
    (void)platform::Remove(staged_);
    fs::path part = staged_;
    part += ".part";
    (void)platform::Remove(part);
  }
  void Dismiss() { dismissed_ = true; }

 private:
  fs::path staged_;
  bool dismissed_ = false;
};

download::Downloader chooseDownloader(const Applier& applier) {
  if (applier.Downloader && applier.Downloader->Client) return *applier.Downloader;
  download::Downloader d = applier.Downloader.value_or(download::Downloader{});
  d.Client = downloadClient(applier.HTTPClient);
  return d;
}

// The staging folder cannot be made or written: ErrInstall and
// ErrStagingFolder, with the cause described.
Error stagingFolderError(const Error& cause) {
  return Error::Wrapping(fmt::format("{}: {}", ErrStagingFolder.text, cause.Text()),
                         {Error(ErrInstall), Error(ErrStagingFolder)});
}

}  // namespace

herald::Result<fs::path> Stage(const Applier& applier, const Context& ctx, Latest latest,
                               const download::ProgressFunc& progress) {
  HERALD_TRY(Validate(latest));
  if (Status dir = ensureStagingDir(applier.StagingDir); !dir) {
    return stagingFolderError(dir.error());
  }
  HERALD_ASSIGN_OR_RETURN(const fs::path staged, stagedPathFor(applier.StagingDir, latest));
  // Too little room is said before any byte is fetched, not as a broken
  // connection half way through.
  if (auto room = platform::AvailableSpace(PathFromText(applier.StagingDir));
      room && *room < static_cast<std::uint64_t>(latest.Size)) {
    return KindError(ErrNoSpace, fmt::format("{} bytes needed, {} free", latest.Size, *room));
  }
  stagingCleanup cleanup(staged);

  const download::Downloader downloader = chooseDownloader(applier);
  Status fetched = downloader.Fetch(ctx, latest.URL, staged, latest.SHA256, latest.Size, progress);
  if (!fetched) {
    if (platform::IsDiskFull(fetched.error())) return KindCause(ErrNoSpace, fetched.error());
    if (platform::IsPermission(fetched.error())) return stagingFolderError(fetched.error());
    const bool integrity = As<download::ErrIntegrity>(fetched.error()) != nullptr;
    return KindCause(integrity ? ErrVerification : ErrNetwork, fetched.error());
  }
  HERALD_TRY(verifyStagedFile(staged, latest));
  cleanup.Dismiss();
  return staged;
}

}  // namespace herald::selfupdate
