// The HTTP(S) side of the fetcher: the request limits, the redirect policy,
// the document and its detached signature.
#include <chrono>

#include <fmt/format.h>

#include "base/strings.h"
#include "base/url.h"
#include "config/remote.h"
#include "config/remote_internal.h"
#include "signing/document_redirects.h"
#include "signing/signing.h"
#include "textsafe/textsafe.h"

namespace herald::config::detail {

// Hands the policy the addresses of the three error values, so its refusals carry exactly these
// errors.
net::RedirectPolicy RedirectPolicy() {
  return signing::DocumentRedirects(
      {&ErrTooManyRedirects, &ErrRedirectFromHTTPS, &ErrRedirectScheme});
}

// Every request gets the same timeout, body limit, redirect policy and CA file; only the address
// and the headers vary.
Result<net::Response> Transport::Get(const Context& ctx, const std::string& url,
                                     net::Headers headers) const {
  net::Request request;
  request.url = url;
  request.headers = std::move(headers);
  request.timeout = kRequestTimeout;
  request.maxBodyBytes = kMaxBodyBytes;
  request.redirectPolicy = RedirectPolicy();
  request.caFile = caFile;
  // A transport without a client makes a fresh one for this request alone.
  std::shared_ptr<net::HttpClient> c = client ? client : net::NewHttpClient();
  return c->Get(ctx, request);
}

Result<Document> FetchHTTP(const Context& ctx, const Transport& transport,
                           const std::string& address, const std::optional<std::string>& etag) {
  net::Headers headers;
  // A stored tag makes the request conditional, and the server may then answer 304.
  if (etag) headers["If-None-Match"] = *etag;
  auto response = transport.Get(ctx, address, std::move(headers));
  if (!response) {
    const Error& cause = response.error();
    // An oversized body keeps its own error. Any other failure names the address only in redacted
    // form, together with the error's kind, and the cause stays attached.
    if (Is(cause, net::ErrBodyTooLarge)) return BodyTooLarge(cause);
    return Error::Wrapping(fmt::format("config: fetch {} failed ({})",
                                       textsafe::RedactedURL(address), ErrorKind(&cause)),
                           {cause});
  }
  // Only 200 gives a document and 304 gives ErrNotModified; every other status, 204 included, is
  // an error.
  if (response->status == 304) return ErrNotModified;
  if (response->status != 200) {
    return Error(fmt::format("config: unexpected status {} from {}", response->status,
                             textsafe::RedactedURL(address)));
  }
  Document doc;
  doc.body = std::move(response->body);
  doc.etag = std::string(TrimSpace(response->Header("ETag")));
  // The fetch time comes from the local clock at the moment the response is handled.
  doc.fetchedAt = std::chrono::system_clock::now();
  return doc;
}

Result<std::string> FetchSignature(const Context& ctx, const Transport& transport,
                                   const std::string& address, std::string_view document) {
  // The release keys are checked before any request, so nothing is fetched when that check fails.
  HERALD_TRY(signing::CheckReleaseKeys());
  // No entity tag is sent, so the signature is always fetched in full.
  auto response = transport.Get(ctx, address + ".sig");
  if (!response) {
    if (Is(response.error(), net::ErrBodyTooLarge)) return BodyTooLarge(response.error());
    // The transport's text names the full address; only its identity is kept.
    return Error::Wrapping("signature request failed", {response.error()});
  }
  if (response->status != 200) {
    return Error(fmt::format("signature returned status {}", response->status));
  }
  // Only a signature that verifies over these exact document bytes is returned; otherwise Verify's
  // error is passed through.
  HERALD_TRY(signing::Verify(document, response->body));
  return std::move(response->body);
}

}  // namespace herald::config::detail
