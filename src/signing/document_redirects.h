// The redirect rules every fetched document shares (configuration, manifests,
// release metadata, feeds).
#pragma once

#include "base/error.h"
#include "net/http_client.h"

namespace herald::signing {

// The module's own errors for the three refusals.
struct DocumentRedirectErrors {
  const Sentinel* tooMany;    // a third redirect
  const Sentinel* fromHTTPS;  // an https address sending elsewhere than https
  const Sentinel*
      scheme;  // a target that is neither http nor https (text: "<text> <quoted scheme>")
};

// At most two redirects, never from https to another scheme, only to http or
// https, and never from an address that needs no signature to one that does
// (CheckRedirect).
net::RedirectPolicy DocumentRedirects(DocumentRedirectErrors errors);

}  // namespace herald::signing
