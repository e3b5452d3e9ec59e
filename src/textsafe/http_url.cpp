/*
 * Decides which parsed web addresses are allowed, and gives an address in a form fit for logs.
 */
#include "base/strings.h"
#include "base/url.h"
#include "textsafe/textsafe.h"

namespace herald::textsafe {

bool HTTPLoopbackHost(std::string_view host) {
  return EqualFoldASCII(host, "localhost") || IsLoopbackIP(host);
}

std::string RedactedURL(std::string_view address) {
  auto url = ParseURL(address);
  // On a parse failure the fixed text is returned, so the input never appears in the result.
  return url ? url->Redacted() : "http://host/path";
}

bool AllowedHTTPURL(const URL* url) {
  if (url == nullptr || url->host.empty()) return false;
  if (EqualFoldASCII(url->scheme, "https")) return true;
  // Hostname() is checked rather than host, so a port after a loopback host does not refuse plain
  // HTTP.
  if (EqualFoldASCII(url->scheme, "http")) return HTTPLoopbackHost(url->Hostname());
  return false;
}

}  // namespace herald::textsafe
