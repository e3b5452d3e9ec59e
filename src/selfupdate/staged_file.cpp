// The check of a staged program: size, SHA-256 and executable format.
#include "crypto/sha256.h"
#include "platform/file.h"
#include "selfupdate/errors.h"
#include "selfupdate/internal.h"
#include "selfupdate/release_layout.h"

namespace herald::selfupdate {

// Checks run cheapest first: the size from stat, then the SHA-256, then the format check, which
// reads the whole file into memory. Every failure is wrapped as ErrVerification.
Status verifyStagedFile(const fs::path& path, const Latest& latest) {
  auto info = platform::Stat(path);
  if (!info) return KindCause(ErrVerification, info.error());
  // The stat size is cast to signed so it can be compared with Latest.Size.
  if (static_cast<std::int64_t>(info->size) != latest.Size) {
    return KindError(ErrVerification, "staged size mismatch");
  }
  auto digest = crypto::SHA256File(path);
  if (!digest) return KindCause(ErrVerification, digest.error());
  if (*digest != latest.SHA256) return KindError(ErrVerification, "staged SHA-256 mismatch");
  auto image = platform::ReadFile(path);
  if (!image) return KindCause(ErrVerification, image.error());
  if (Status format = layout::CheckExecutableFormat(*image); !format) {
    return KindCause(ErrVerification, format.error());
  }
  return Ok();
}

}  // namespace herald::selfupdate
