/*
 * Builds the redirect policy that the document fetchers share: a lambda that holds the caller's
 * error sentinels. It checks the redirect count, then a downgrade from https, then the target
 * scheme, then the signing rule; the first check that fails gives the error.
 */
#include "signing/document_redirects.h"

#include <fmt/format.h>

#include "base/strings.h"
#include "base/url.h"
#include "signing/signing.h"

namespace herald::signing {

net::RedirectPolicy DocumentRedirects(DocumentRedirectErrors errors) {
  return [errors](int requestsSoFar, const std::string& from, const std::string& to) -> Status {
    // requestsSoFar is 1 at the first redirect: a third one is refused.
    if (requestsSoFar > 2) return *errors.tooMany;
    auto source = ParseURL(from);
    auto target = ParseURL(to);
    // An unparsable target has an empty scheme, so it fails the scheme check.
    const std::string toScheme = target ? target->scheme : "";
    if (source && source->scheme == "https" && toScheme != "https") return *errors.fromHTTPS;
    if (toScheme != "http" && toScheme != "https") {
      return Error::Wrapping(fmt::format("{} {}", errors.scheme->text, Quote(toScheme)),
                             {Error(*errors.scheme)});
    }
    return CheckRedirect(from, to);
  };
}

}  // namespace herald::signing
