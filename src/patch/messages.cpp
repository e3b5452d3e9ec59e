// The player's sentence and the technical detail for a patch failure.
#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "base/strings.h"
#include "download/download.h"
#include "logging/home_mask.h"
#include "net/http_client.h"
#include "patch/patch.h"
#include "platform/paths.h"
#include "platform/syserror.h"

namespace herald::patch {

namespace {

// "12.5 MB", "1.4 GB": what the player reads in Explorer's free space.
std::string sizeText(std::uint64_t bytes) {
  // Uses binary units: 13107200 bytes reads 12.5 MB, and 1610612736 bytes is 1536 MB, shown as 1.5
  // GB. Anything under 0.1 MB, zero included, reads 0.1 MB.
  constexpr double kMB = 1024.0 * 1024.0;
  const double mb = static_cast<double>(bytes) / kMB;
  if (mb >= 1024.0) return fmt::format("{:.1f} GB", mb / 1024.0);
  return fmt::format("{:.1f} MB", std::max(mb, 0.1));
}

}  // namespace

Error NotEnoughSpaceError(NotEnoughSpace e) {
  // The text keeps raw byte counts for the log. The struct is attached so that UserMessage can
  // find it with As.
  return Error(fmt::format("patch: not enough free space: need {} bytes, {} available", e.needed,
                           e.available))
      .WithDetail(e);
}

// The first match wins, so carried structs are checked before sentinels and system codes; a
// ManifestError made from a cancel keeps its own sentence. In-use is tested before disk-full and
// permission.
std::string UserMessage(const Error& err) {
  if (const auto* space = As<NotEnoughSpace>(err)) {
    // Only the shortfall is shown: 200 MB needed with 150 MB free reads "50.0 MB". When the space
    // available covers the need, the shortfall is clamped to zero and shows as 0.1 MB.
    return fmt::format(
        "The drive that holds your EverQuest folder needs {} more free space for this patch. Free "
        "some space and try again.",
        sizeText(space->needed > space->available ? space->needed - space->available : 0));
  }
  if (const auto* manifest = As<ManifestError>(err)) return manifest->UserMessage;
  if (const auto* writable = As<writableError>(err)) return writable->msg;
  if (Is(err, ErrCanceled)) return "Patch cancelled.";
  if (Is(err, net::ErrConnectionRefused)) {
    return "Cannot reach the patch server. Check your connection and retry.";
  }
  if (Is(err, ErrTimedOut) || net::IsTimeout(err)) {
    return "The download stalled. Check your connection and try again.";
  }
  if (As<download::ErrIntegrity>(err) != nullptr || As<download::ErrIntegrityCleanup>(err)) {
    return "A downloaded file did not match the release. Try again; if it keeps happening, tell "
           "the Carvossa team.";
  }
  if (Is(err, ErrDestinationIsLink) || Is(err, ErrCachePathIsLink)) {
    return "A game folder is a link or junction, which the launcher does not follow. Use a normal "
           "folder.";
  }
  if (Is(err, ErrPlacedPathProtected) || Is(err, ErrPlacedPathForbidden)) {
    return "The patch tried to change a protected file and was stopped. Tell the Carvossa team.";
  }
  if (platform::IsInUse(err)) {
    return "A game file is in use by another program (EverQuest, an antivirus scan, or a sync "
           "tool). Close it and try again.";
  }
  if (platform::IsDiskFull(err)) return "The disk is full. Free some space and try again.";
  if (platform::IsPermission(err)) {
    return "Windows denied access to a game file. Close EverQuest, wait for any antivirus scan to "
           "finish, and try again.";
  }
  return "The patch could not be applied.";
}

std::string UserMessage(const Status& st) { return st ? "" : UserMessage(st.error()); }

std::string Detail(const Error& err) {
  // A ManifestError's detail is already redacted, so it is returned without masking.
  if (const auto* manifest = As<ManifestError>(err)) return manifest->Detail;
  const auto home = platform::HomeDir();
  // Without a home folder, or when no mask can be built for it, the text comes back unmasked.
  if (!home) return err.Text();
  const auto mask = logging::HomeMask::For(PathText(*home));
  return mask ? mask->Apply(err.Text()) : err.Text();
}

std::string Detail(const Status& st) { return st ? "" : Detail(st.error()); }

bool ServerUnreachable(const Error& err) {
  // An error that carries no ManifestError is never treated as unreachable.
  const auto* manifest = As<ManifestError>(err);
  return manifest != nullptr && manifest->unreachable;
}

}  // namespace herald::patch
