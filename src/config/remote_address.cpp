// Choosing the configuration address and describing failures in the status.
#include <fmt/format.h>

#include "base/strings.h"
#include "base/url.h"
#include "buildinfo/build_info.h"
#include "config/remote.h"
#include "config/remote_internal.h"
#include "platform/env.h"

namespace herald::config {

std::string BuiltInConfigURL() {
  return fmt::format("https://{}/launcher_config.json", buildinfo::PatchHost());
}

namespace detail {

// With HERALD_CONFIG_URL unset, the trimmed configured address (or the built-in one when blank) is
// used with an empty note. A usable override wins, while an invalid override or one with another
// scheme falls back with a note.
ResolvedAddress ResolveAddress(std::string_view configured) {
  std::string fallback(TrimSpace(configured));
  if (fallback.empty()) fallback = BuiltInConfigURL();

  const std::string override(TrimSpace(platform::Getenv(kConfigURLEnv)));
  if (override.empty()) return {fallback, ""};
  auto url = ParseURL(override);
  if (!url) return {fallback, "HERALD_CONFIG_URL ignored: invalid URL"};
  if (url->scheme == "https" || url->scheme == "http" || url->scheme == "file") {
    return {override, ""};
  }
  // The parser lowercases the scheme; the note shows it as written.
  std::string_view written = std::string_view(override).substr(0, url->scheme.size());
  return {fallback, fmt::format("HERALD_CONFIG_URL ignored: scheme {} must be http(s) or file://",
                                Quote(written))};
}

std::string StatusText(const Error& err) {
  const std::string& text = err.Text();
  // Text holding no address is returned whole. Otherwise everything before "fetch " is dropped,
  // and when there is no "fetch " only a fixed phrase remains.
  if (text.find("://") == std::string::npos) return text;
  if (auto at = text.find("fetch "); at != std::string::npos) return text.substr(at);
  return "config fetch failed";
}

std::string ErrorKind(const Error* err) {
  if (err == nullptr) return "unknown";
  // A cancelled context is reported as a timeout too; every other error is "network".
  if (net::IsTimeout(*err) || Is(*err, ErrCanceled)) return "timeout";
  return "network";
}

Error BodyTooLarge(const Error& cause) {
  return Error::Wrapping(fmt::format("config: body exceeds {} bytes", kMaxBodyBytes), {cause});
}

}  // namespace detail
}  // namespace herald::config
