// Obtaining a checked manifest: reading a source (an http(s) address, a file
// address or a local path), its detached signature where one is required,
// the signature check before any parsing, and the parse and validation.
#include <fmt/format.h>

#include "base/strings.h"
#include "manifest/manifest.h"
#include "patch/engine.h"
#include "patch/manifest_err.h"
#include "platform/file.h"
#include "signing/document_redirects.h"
#include "signing/signing.h"

namespace herald::patch {
namespace {

using namespace std::chrono_literals;

// Each network request for the manifest or its signature is cut off after this long.
constexpr auto kManifestRequestLimit = 30s;

// These are handed to signing::DocumentRedirects as the errors for the redirects it refuses.
const Sentinel errTooManyRedirects{"manifest: too many redirects"};
const Sentinel errRedirectFromHTTPS{"manifest: redirect from https to another scheme"};
const Sentinel errRedirectScheme{"manifest: redirect to unsupported scheme"};

Error tooLarge() {
  // The shift shows the limit in whole MiB and drops any remainder, so 8388608 bytes reads 8.
  return Error(fmt::format("manifest: document larger than {} MiB", kMaxManifestBytes >> 20));
}

// The file a file:// address or local path names, or nullopt for a source
// that must be fetched over the network.
Result<std::optional<fs::path>> localFile(std::string_view source) {
  if (source.starts_with("file://")) {
    std::string_view rest = source.substr(7);
    if (rest.empty()) return Error("file URL path must not be empty");
    // file:///C:/EQ/manifest.json names C:/EQ/manifest.json.
    if (rest.size() >= 3 && rest[0] == '/' && rest[2] == ':') rest.remove_prefix(1);
    return std::optional<fs::path>(PathFromText(rest).make_preferred());
  }
  // Anything the platform treats as an absolute path is read from disk without touching the
  // network.
  if (fs::path local = PathFromText(source); local.is_absolute()) {
    return std::optional<fs::path>(local.make_preferred());
  }
  if (!source.starts_with("http://") && !source.starts_with("https://")) {
    return Error("manifest source must be http(s), file://, or an absolute local path");
  }
  // An empty optional tells readSource to fetch the source over the network.
  return std::optional<fs::path>();
}

Result<std::string> readLocal(const fs::path& path) {
  HERALD_ASSIGN_OR_RETURN(
      std::string bytes, platform::ReadFileUpTo(path, static_cast<std::size_t>(kMaxManifestBytes)));
  // A result longer than the limit fails with the same tooLarge error that an oversized network
  // body gives.
  if (static_cast<std::int64_t>(bytes.size()) > kMaxManifestBytes) return tooLarge();
  return bytes;
}

// The bytes at `source`. A status other than 200 fails with "manifest fetch
// status <code>", which the load classification reads.
Result<std::string> readSource(const Context& ctx, net::HttpClient& client,
                               const std::string& caFile, std::string_view rawSource) {
  const std::string_view source = TrimSpace(rawSource);
  if (source.empty()) return Error("manifest source must not be empty");
  HERALD_ASSIGN_OR_RETURN(const std::optional<fs::path> local, localFile(source));
  // Local reads skip the timeout, the CA file and the redirect policy.
  if (local) return readLocal(*local);

  net::Request request;
  request.url = std::string(source);
  request.timeout = kManifestRequestLimit;
  request.maxBodyBytes = kMaxManifestBytes;
  request.redirectPolicy =
      signing::DocumentRedirects({&errTooManyRedirects, &errRedirectFromHTTPS, &errRedirectScheme});
  request.caFile = caFile;
  auto response = client.Get(ctx, request);
  if (!response) {
    if (Is(response.error(), net::ErrBodyTooLarge)) return tooLarge();
    return response.error();
  }
  // Any status other than 200 fails, including other 2xx codes. LoadManifestDocument compares the
  // exact text "manifest fetch status 404", so the wording must not change.
  if (response->status != 200) {
    return Error(fmt::format("manifest fetch status {}", response->status));
  }
  return std::move(response->body);
}

}  // namespace

std::shared_ptr<net::HttpClient> Engine::client() const {
  return Client ? Client : PatchHTTPClient();
}

download::Downloader Engine::downloader() const {
  // A configured downloader is copied. If it has no client it is given the engine's, so downloads
  // and manifest fetches share one client unless set apart.
  download::Downloader d = Downloader.value_or(download::Downloader{});
  if (!d.Client) d.Client = client();
  return d;
}

Result<manifest::Manifest> Engine::LoadManifest(const Context& ctx, std::string_view source,
                                                std::string_view environment) const {
  HERALD_ASSIGN_OR_RETURN(ManifestDocument doc, LoadManifestDocument(ctx, source, environment));
  // The raw document and the signature are dropped here; LoadManifestDocument returns them as
  // well.
  return std::move(doc.Manifest);
}

Result<ManifestDocument> Engine::LoadManifestDocument(const Context& ctx, std::string_view source,
                                                      std::string_view environment) const {
  // One client serves both the document fetch and the signature fetch. A failed document read is
  // classified against the source the caller gave.
  const std::shared_ptr<net::HttpClient> http = client();
  auto document = readSource(ctx, *http, CAFile, source);
  if (!document) return classifyManifestLoad(source, environment, document.error());

  std::optional<std::string> signature;
  // Release keys are checked before the signature is fetched, so a build without keys gets its own
  // sentence rather than a network error or a 404.
  if (signing::Required(source)) {
    if (Status keys = signing::CheckReleaseKeys(); !keys) {
      return classifySignature(source, keys.error());
    }
    const std::string sigSource = fmt::format("{}.sig", TrimSpace(source));
    auto sig = readSource(ctx, *http, CAFile, sigSource);
    if (sig) {
      signature = std::move(*sig);
    } else if (sig.error().Text() != "manifest fetch status 404") {
      return classifyManifestLoad(sigSource, environment, sig.error());
    }
    // A missing signature is left to the signature check, which refuses it.
  }
  HERALD_ASSIGN_OR_RETURN(manifest::Manifest m,
                          ManifestFromDocument(*document, signature, source, environment));
  return ManifestDocument{std::move(m), std::move(*document), std::move(signature)};
}

Result<manifest::Manifest> ManifestFromDocument(std::string_view document,
                                                const std::optional<std::string>& signature,
                                                std::string_view source,
                                                std::string_view environment) {
  // Verification comes before parsing, so bytes that fail their signature check never reach
  // manifest::Parse.
  if (signing::Required(source)) {
    // A missing signature is checked as an empty one, and refused.
    if (Status verified = signing::Verify(document, signature ? *signature : std::string());
        !verified) {
      return classifySignature(source, verified.error());
    }
  }
  auto parsed = manifest::Parse(document);
  if (!parsed) return classifyManifestParse(source, parsed.error());
  // Validation depends on the environment, and its failure reads the same as a parse failure.
  if (Status valid = manifest::Validate(*parsed, environment); !valid) {
    return classifyManifestParse(source, valid.error());
  }
  return std::move(*parsed);
}

}  // namespace herald::patch
