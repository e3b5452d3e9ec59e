#include "base/strings.h"
#include "base/url.h"
#include "buildinfo/build_info.h"
#include "signing/signing.h"

namespace herald::signing {

bool Required(std::string_view address) {
  auto url = ParseURL(TrimSpace(address));
  if (!url) return false;
  // No scheme is a local path; a one-letter scheme is a Windows drive letter.
  if (url->scheme.size() < 2) return false;
  if (EqualFoldASCII(url->scheme, "file")) return false;
  if (EqualFoldASCII(url->scheme, "http")) {
    const std::string host = url->Hostname();
    const bool loopback = EqualFoldASCII(host, "localhost") || IsLoopbackIP(host);
    return !loopback || buildinfo::LoopbackNeedsSignature();
  }
  return true;
}

Status CheckRedirect(std::string_view from, std::string_view to) {
  if (!Required(from) && Required(to)) return ErrRedirectNeedsSignature;
  return Ok();
}

}  // namespace herald::signing
