// Check: the steps from the effective address to the verdict, and the fetch
// of the document's detached signature.
#include "selfupdate/check.h"

#include <fmt/format.h>

#include "base/strings.h"
#include "base/url.h"
#include "selfupdate/addresses.h"
#include "selfupdate/errors.h"
#include "selfupdate/internal.h"
#include "signing/signing.h"
#include "textsafe/textsafe.h"
#include "version/version.h"

namespace herald::selfupdate {
namespace {

// Ends a request whose final answer is not 200 before its body is read.
const Sentinel errUnexpectedStatus{"selfupdate: unexpected status"};

// One GET with the check's limits. `status` receives the final status; a
// failure after the headers arrived sets `headersSeen`.
struct Fetched {
  // Holds the client's response or its failure. It starts as a placeholder "not sent" error until
  // Get's result replaces it.
  herald::Result<net::Response> response;
  // Stays 0 when the request fails before any headers arrive. The onResponse hook sets it, or the
  // returned response fills it in.
  int status = 0;
  bool headersSeen = false;
};

// Builds one GET with the check's 5 s timeout, the 64 KiB body cap, the metadata redirect policy
// and the checker's CA file. It runs the request on the checker's client, or on a new platform
// client when none is given. The hook records the status and refuses any answer other than 200
// with errUnexpectedStatus, so the body is not read.
Fetched fetch(const Checker& checker, const Context& ctx, const std::string& url) {
  net::Request request;
  request.url = url;
  request.timeout = kCheckTimeout;
  request.maxBodyBytes = kMaxMetadataBytes;
  request.redirectPolicy = metadataRedirectPolicy();
  request.caFile = checker.CAFile;
  Fetched out{.response = Error("selfupdate: not sent")};
  request.onResponse = [&out](const net::Response& head) -> Status {
    out.headersSeen = true;
    out.status = head.status;
    if (head.status != 200) return errUnexpectedStatus;
    return Ok();
  };
  std::shared_ptr<net::HttpClient> client =
      checker.HTTPClient ? checker.HTTPClient : net::NewHttpClient();
  out.response = client->Get(ctx, request);
  // A client that never calls onResponse leaves status at 0, so the response's own status is
  // copied in for failureOf to compare with 200.
  if (out.response && out.status == 0) out.status = out.response->status;
  return out;
}

// Which step of a fetch failed; nullopt when it succeeded.
enum class Failure { kTransport, kStatus, kRead, kTooLarge };
// Checks a returned response for status first, then size. For a failure, it matches the error by
// identity to body-too-large or the status refusal, and otherwise splits on whether headers had
// arrived. Example: a connection reset before any headers gives kTransport; the same reset after
// headers gives kRead.
std::optional<Failure> failureOf(const Fetched& f) {
  if (f.response) {
    if (f.status != 200) return Failure::kStatus;
    // A given client may not honour the cap itself.
    if (std::ssize(f.response->body) > kMaxMetadataBytes) return Failure::kTooLarge;
    return std::nullopt;
  }
  const Error& err = f.response.error();
  if (Is(err, net::ErrBodyTooLarge)) return Failure::kTooLarge;
  if (Is(err, errUnexpectedStatus)) return Failure::kStatus;
  return f.headersSeen ? Failure::kRead : Failure::kTransport;
}

// The release keys are checked first, so an unusable key set fails before any request is made. It
// then fetches "<address>.sig" with the same limits and verifies the already-read document body
// against the signature's bytes. Check wraps any error from here as a signature failure.
Status verifyLatestSignature(const Checker& checker, const Context& ctx, const std::string& address,
                             std::string_view body) {
  HERALD_TRY(signing::CheckReleaseKeys());
  const Fetched sig = fetch(checker, ctx, address + ".sig");
  if (auto failure = failureOf(sig)) {
    switch (*failure) {
      case Failure::kTransport:
        return Error::Wrapping("signature request failed", {sig.response.error()});
      case Failure::kStatus:
        return Error(fmt::format("signature returned status {}", sig.status));
      case Failure::kRead:
        return Error::Wrapping("could not read signature", {sig.response.error()});
      case Failure::kTooLarge:
        return Error("signature exceeds 64 KiB");
    }
  }
  return signing::Verify(body, sig.response->body);
}

}  // namespace

// The latest member is always written through the Latest overload, so a result with no metadata
// still shows zero fields and the zero PublishedAt instant.
nlohmann::ordered_json ToJSON(const Result& result) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["available"] = result.Available;
  out["latest"] = ToJSON(result.Latest);
  out["current"] = result.Current;
  out["message"] = result.Message;
  return out;
}

// Steps run in a fixed order. The address and its scheme are checked before the dev shortcut, so a
// dev build with a bad address still fails. The current version is parsed before any request. When
// the address requires a signature, it is verified over the raw body before anything decodes it.
herald::Result<Result> Check(const Checker& checker, const Context& ctx) {
  Result result;
  result.Current = checker.Current;

  const std::string address = effectiveURL(checker.URL);
  if (TrimSpace(address).empty()) return ErrNotConfigured;
  auto url = ParseURL(address);
  if (!url || !textsafe::AllowedHTTPURL(&*url)) {
    return KindError(ErrNetwork, "latest URL must use HTTPS (or loopback HTTP)");
  }
  // "dev", surrounding spaces ignored, succeeds with Available false and an empty Latest, without
  // any network request.
  if (TrimSpace(checker.Current) == "dev") {
    result.Message = kMessageDevBuild;
    return result;
  }
  auto current = version::Parse(checker.Current);
  if (!current) {
    return KindError(ErrVerification, fmt::format("current version: {}", current.error().Text()));
  }

  const Fetched doc = fetch(checker, ctx, address);
  if (auto failure = failureOf(doc)) {
    switch (*failure) {
      case Failure::kTransport:
        // The transport's own text names the address; only its identity is kept.
        return Error::Wrapping(fmt::format("{}: latest metadata request failed", ErrNetwork.text),
                               {Error(ErrNetwork), doc.response.error()});
      case Failure::kStatus:
        return KindError(ErrNetwork, fmt::format("latest metadata returned status {}", doc.status));
      case Failure::kRead:
        return Error::Wrapping(fmt::format("{}: could not read latest metadata", ErrNetwork.text),
                               {Error(ErrNetwork), doc.response.error()});
      // Size is reported as a verification failure, not a network one, though the body came over
      // the network.
      case Failure::kTooLarge:
        return KindError(ErrVerification, "latest metadata exceeds 64 KiB");
    }
  }
  const std::string& body = doc.response->body;

  // Only addresses that signing::Required selects need a signature. Others go straight to
  // decoding.
  if (signing::Required(address)) {
    if (Status verified = verifyLatestSignature(checker, ctx, address, body); !verified) {
      return SignatureFailure(verified.error());
    }
  }

  // Every decode error becomes the same generic message. Validate then applies the field rules and
  // may rewrite Notes.
  auto latest = DecodeLatest(body);
  if (!latest) return KindError(ErrVerification, "invalid latest metadata");
  HERALD_TRY(Validate(*latest));

  // Compare > 0 means strictly newer, so an equal version reports "up to date". Example: published
  // "1.3.0" against current "1.2.5" gives Available true and kMessageAvailable.
  auto published = version::Parse(latest->Version);
  if (!published) return KindError(ErrVerification, "invalid latest metadata");
  result.Available = version::Compare(*published, *current) > 0;
  result.Message = result.Available ? kMessageAvailable : kMessageUpToDate;
  result.Latest = std::move(*latest);
  return result;
}

}  // namespace herald::selfupdate
