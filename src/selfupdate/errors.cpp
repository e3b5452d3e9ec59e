/*
 * Builds the module's kinded errors: the text names the kind and the detail, while only the listed
 * sentinels are wrapped, so identity checks see them alone.
 */
#include "selfupdate/errors.h"

#include <fmt/format.h>

namespace herald::selfupdate {

Error KindError(const Sentinel& kind, std::string_view detail) {
  return Error::Wrapping(fmt::format("{}: {}", kind.text, detail), {Error(kind)});
}

Error KindCause(const Sentinel& kind, const Error& cause) { return KindError(kind, cause.Text()); }

Error SignatureFailure(const Error& cause) {
  return Error::Wrapping(fmt::format("{}: {}", ErrSignature.text, cause.Text()),
                         {Error(ErrSignature), Error(ErrVerification)});
}

}  // namespace herald::selfupdate
