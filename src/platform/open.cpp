#include "platform/open.h"

#include "base/strings.h"

namespace herald::platform {

Status CheckOpenableURL(const std::string& url) {
  const std::string lower = ToLowerASCII(url.substr(0, 8));
  if (!lower.starts_with("http://") && !lower.starts_with("https://")) {
    return Error("open " + Quote(url) + ": only http and https addresses are opened");
  }
  return Ok();
}

}  // namespace herald::platform
