// The validation rules of the latest-release document, in the order they are
// applied; every failure wraps ErrVerification.
#include <fmt/format.h>

#include "base/strings.h"
#include "base/url.h"
#include "selfupdate/addresses.h"
#include "selfupdate/errors.h"
#include "selfupdate/internal.h"
#include "selfupdate/latest.h"
#include "selfupdate/release_layout.h"
#include "textsafe/textsafe.h"
#include "version/version.h"

namespace herald::selfupdate {
namespace {

// The text must be exactly 64 characters of 0-9 and a-f, so uppercase hex or 63 characters fail.
bool lowercaseHex64(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

// Checks the URL's form first. It then accepts only the pinned HTTPS address for this version and
// target or, when development loopback is on, the matching loopback address.
Status validateExecutableURL(const Latest& latest, layout::Target target) {
  const std::string_view suffix = layout::LayoutOf(target).urlSuffix;
  auto url = ParseURL(latest.URL);
  if (!url) return KindError(ErrVerification, "invalid executable URL");
  if (!url->userinfo.empty() || !url->rawQuery.empty() || !url->fragment.empty()) {
    return KindError(ErrVerification,
                     "executable URL must not contain credentials, query, or fragment");
  }
  // Both sides are lowercased, so "/releases/1.2.5/TheGildedHerald.EXE" still ends in ".exe"; the
  // escaped path is compared, so percent escapes stay undecoded.
  if (!ToLowerASCII(url->EscapedPath()).ends_with(ToLowerASCII(suffix))) {
    return KindError(ErrVerification, fmt::format("URL must end in {}", suffix));
  }
  // This compares the whole raw text, so a difference in case or escaping from the pinned address
  // fails here even though the suffix passed.
  if (latest.URL == pinnedHTTPSURL(latest.Version, target)) return Ok();
  if (const LoopbackMode mode = devLoopbackMode(); mode.enabled) {
    if (latest.URL == loopbackHTTPURL(mode.host, latest.Version, target) &&
        textsafe::AllowedHTTPURL(&*url)) {
      return Ok();
    }
  }
  return KindError(ErrVerification, "executable URL does not match pinned release location");
}

Status Validate(Latest& latest) { return ValidateFor(latest, layout::ThisTarget()); }

// latest is taken by reference because a passing document has its Notes sanitized in place; on any
// failure Notes is left as it was.
Status ValidateFor(Latest& latest, layout::Target target) {
  if (latest.SchemaVersion != 1) return KindError(ErrVerification, "unsupported schemaVersion");
  if (auto v = version::Parse(latest.Version); !v) {
    return KindError(ErrVerification, fmt::format("version: {}", v.error().Text()));
  }
  HERALD_TRY(validateExecutableURL(latest, target));
  if (!lowercaseHex64(latest.SHA256)) {
    return KindError(ErrVerification, "SHA256 must be 64 lowercase hex characters");
  }
  if (latest.Size < 1 || latest.Size > kMaxExecutableSize) {
    return KindError(ErrVerification, "size must be between 1 byte and 200 MiB");
  }
  latest.Notes = textsafe::Sanitize(latest.Notes, kMaxNotesChars);
  return Ok();
}

}  // namespace herald::selfupdate
