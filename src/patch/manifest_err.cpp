/*
 * Turns failures in reading, verifying and parsing a manifest into an error that carries a
 * ManifestError: the player's sentence, the source as manifestDetail redacts it, and whether the
 * server was out of reach. Each classifier fills the struct and passes it to ManifestFailure. A
 * server status is recovered from the text "manifest fetch status <n>" that the manifest loader
 * writes, so the two wordings must stay in step.
 */
#include "patch/manifest_err.h"

#include <fmt/format.h>

#include "base/strings.h"
#include "base/url.h"
#include "net/http_client.h"
#include "patch/patch.h"
#include "signing/signing.h"

namespace herald::patch {
namespace {

// Must match the text readSource in manifest_load.cpp writes for a non-200 response.
constexpr std::string_view kStatusMarker = "manifest fetch status ";

// The status after the last "manifest fetch status " in the text, if any.
std::optional<int> fetchStatus(std::string_view text) {
  // The last occurrence wins, and at most four digits are read: "...status 503 from x" gives 503,
  // while a marker followed by no digit gives nullopt.
  const std::size_t at = text.rfind(kStatusMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view digits = text.substr(at + kStatusMarker.size());
  int status = 0;
  std::size_t n = 0;
  for (; n < digits.size() && n < 4 && digits[n] >= '0' && digits[n] <= '9'; ++n) {
    status = status * 10 + (digits[n] - '0');
  }
  if (n == 0) return std::nullopt;
  return status;
}

// Sentinels are checked first, then a lowercased search for a few phrases, so an error that
// carries none of those sentinels can still count as a network failure.
bool isNetworkFailure(const Error& err) {
  if (Is(err, ErrDeadlineExceeded) || Is(err, net::ErrNetwork) ||
      Is(err, net::ErrConnectionRefused) || net::IsTimeout(err)) {
    return true;
  }
  const std::string text = ToLowerASCII(err.Text());
  for (std::string_view phrase :
       {"connection refused", "actively refused", "no such host", "timeout"}) {
    if (text.find(phrase) != std::string::npos) return true;
  }
  return false;
}

std::string invalidSentence(const Error& err, std::string_view whenEmpty) {
  std::string_view text = TrimSpace(err.Text());
  return fmt::format("The patch manifest is invalid: {}", text.empty() ? whenEmpty : text);
}

// Rebuilds the address from scheme, host and escaped path only. A missing scheme reads http, a
// missing host reads "host" and an empty path reads "/". An address that does not parse gives
// `fallback`.
std::string redactURL(std::string_view source, std::string_view fallback) {
  auto url = ParseURL(source);
  if (!url) return std::string(fallback);
  const std::string path = url->EscapedPath();
  return fmt::format("{}://{}{}", url->scheme.empty() ? "http" : url->scheme,
                     url->host.empty() ? "host" : url->host, path.empty() ? "/" : path);
}

}  // namespace

Error ManifestFailure(ManifestError e) {
  std::string text = e.UserMessage;
  return Error::Wrapping(std::move(text), {Error(ErrManifestLoadFailed)}).WithDetail(std::move(e));
}

std::string manifestDetail(std::string_view source) {
  const std::string_view trimmed = TrimSpace(source);
  if (trimmed.empty()) return "";
  const std::string lower = ToLowerASCII(trimmed);
  if (lower.starts_with("http://") || lower.starts_with("https://")) {
    return redactURL(trimmed, "http://host/path");
  }
  if (lower.starts_with("file://")) return redactURL(trimmed, "file://host/path");
  // A plain path containing a slash or backslash, such as C:\EQ\manifest.json, is hidden entirely.
  // A bare name like manifest.json is shown as it is.
  if (trimmed.find_first_of("\\/") != std::string_view::npos) return "file://host/path";
  return std::string(trimmed);
}

std::string envDisplayName(std::string_view environment) {
  const std::string key = ToLowerASCII(TrimSpace(environment));
  if (key == "live") return "Live";
  if (key == "test") return "Test";
  if (key == "local") return "Local";
  // An unknown key is returned untrimmed and in its own case. Only an empty one becomes "this
  // environment".
  if (!environment.empty()) return std::string(environment);
  return "this environment";
}

Error classifyManifestLoad(std::string_view source, std::string_view environment,
                           const Error& err) {
  // The order decides: cancellation first, then a status found in the text, then any non-network
  // error as an invalid document, and whatever is left is an unreachable server. Status 404 is not
  // marked unreachable, while 429 or 503 is.
  ManifestError e{.Detail = manifestDetail(source)};
  if (Is(err, ErrCanceled)) {
    e.UserMessage = "Patch cancelled.";
  } else if (const auto status = fetchStatus(err.Text())) {
    e.UserMessage = fmt::format("The patch server returned an error ({}).", *status);
    e.unreachable = *status == 429 || *status >= 500;
  } else if (!isNetworkFailure(err)) {
    e.UserMessage = invalidSentence(err, "manifest unavailable");
  } else {
    e.UserMessage =
        fmt::format("Cannot reach the patch server for {}. Check your connection and retry.",
                    envDisplayName(environment));
    e.unreachable = true;
  }
  return ManifestFailure(std::move(e));
}

// Only a mismatch and a missing release key get their own sentences. Any other verification
// failure is put down to the build. None of them sets unreachable.
Error classifySignature(std::string_view source, const Error& err) {
  ManifestError e{.Detail = manifestDetail(source)};
  if (Is(err, signing::ErrSignatureMismatch)) {
    e.UserMessage = "The patch manifest failed its signature check, so the launcher refused it.";
  } else if (Is(err, signing::ErrNoReleaseKey)) {
    e.UserMessage =
        "This launcher build has no release keys, so it cannot check a patch server on another "
        "machine. Download the launcher again, or build it with HERALD_RELEASE_KEYS set to the "
        "server's public key.";
  } else {
    e.UserMessage =
        "This launcher build cannot check patch signatures. Download the launcher "
        "again.";
  }
  return ManifestFailure(std::move(e));
}

Error classifyManifestParse(std::string_view source, const Error& err) {
  // Parse and validation failures share one sentence, with "parse failed" when the error's text is
  // blank.
  return ManifestFailure({invalidSentence(err, "parse failed"), manifestDetail(source), false});
}

Error ApplyEnvDisplayName(const Error& err, std::string_view environment,
                          std::string_view displayName) {
  const ManifestError* carried = As<ManifestError>(err);
  const std::string_view name = TrimSpace(displayName);
  if (carried == nullptr || name.empty()) return err;
  const std::string from = fmt::format("for {}.", envDisplayName(environment));
  const std::size_t at = carried->UserMessage.find(from);
  if (at == std::string::npos) return err;
  ManifestError renamed = *carried;
  renamed.UserMessage.replace(at, from.size(), fmt::format("for {}.", name));
  if (renamed.UserMessage == carried->UserMessage) return err;
  return ManifestFailure(std::move(renamed));
}

}  // namespace herald::patch
