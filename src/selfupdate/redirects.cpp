// The redirect policies of the metadata requests and of the program download.
#include <fmt/format.h>

#include "base/url.h"
#include "selfupdate/addresses.h"
#include "selfupdate/internal.h"
#include "signing/signing.h"
#include "textsafe/textsafe.h"

namespace herald::selfupdate {
namespace {

bool downgrade(const std::string& from, const URL& to) {
  auto previous = ParseURL(from);
  return previous && previous->scheme == "https" && to.scheme != "https";
}

}  // namespace

net::RedirectPolicy metadataRedirectPolicy() {
  return [](int requestsSoFar, const std::string& from, const std::string& to) -> Status {
    auto target = ParseURL(to);
    if (requestsSoFar >= 3 || !target || !textsafe::AllowedHTTPURL(&*target)) {
      return ErrUnsafeRedirect;
    }
    if (downgrade(from, *target)) return ErrRedirectDowngrade;
    // A loopback document needs no signature: it may not hand over to an
    // address whose documents would need one.
    return signing::CheckRedirect(from, to);
  };
}

net::RedirectPolicy downloadRedirectPolicy() {
  return [](int requestsSoFar, const std::string& from, const std::string& to) -> Status {
    if (requestsSoFar > 4) return ErrTooManyRedirects;
    auto target = ParseURL(to);
    if (!target || !allowedDownloadURL(*target)) return ErrRedirectDisallowedHost;
    if (downgrade(from, *target)) return ErrRedirectDowngrade;
    return Ok();
  };
}

}  // namespace herald::selfupdate
