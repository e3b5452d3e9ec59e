// The patch engine: obtaining a checked manifest, planning it against a client
// folder, and applying the plan. Read this first when working on patching;
// the failures and their player sentences are in patch/patch.h.
//
// Planning reads the folder and changes nothing; applying writes only through
// the verified placement and the backup rules, and proves the result by
// hashing every shipped file again. An Engine is immutable once built and
// may be shared by any number of threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "base/result.h"
#include "client/client.h"
#include "download/download.h"
#include "manifest/manifest.h"
#include "net/http_client.h"

namespace herald::patch {

namespace fs = std::filesystem;

// The largest manifest document (and signature) accepted. A release's
// manifest is a few hundred kilobytes; anything near this is broken or
// hostile, and is refused before it can exhaust memory.
inline constexpr std::int64_t kMaxManifestBytes = 64 << 20;

// A payload to download, once per manifest path.
struct FetchItem {
  std::string Path;  // the manifest path, which names the payload
  std::string SHA256;
  std::int64_t Size = 0;
  std::string URL;
};

// A placed file to write.
struct PlaceItem {
  std::string SourcePath;  // the manifest path of the payload
  fs::path DestPath;       // absolute destination
  std::string PlacedRel;   // placed path relative to the root, with "/"
  std::string SHA256;
  std::int64_t Size = 0;
  std::string Class;
  std::vector<std::string> Previous;
  // Other spellings of PlacedRel found in the folder ("/"-separated), which
  // the game would take for the same file.
  std::vector<std::string> OtherSpellings;
};

// A retired file to handle.
struct RemoveItem {
  std::string PlacedRel;
  fs::path AbsPath;
  std::vector<std::string> SHA256;  // the remove entry's hash list, possibly empty
};

// What a folder needs to match a manifest. Every list keeps manifest order.
struct Plan {
  fs::path ClientRoot;  // canonical client folder
  std::vector<std::string> Satisfied;
  std::vector<std::string> KeptLocal;
  std::vector<FetchItem> ToFetch;
  std::vector<PlaceItem> ToPlace;
  std::vector<RemoveItem> ToRemove;
  std::int64_t TotalBytes = 0;  // sum of the sizes of ToFetch
  std::shared_ptr<const manifest::Manifest> Manifest;

  bool NothingToDo() const { return ToFetch.empty() && ToPlace.empty() && ToRemove.empty(); }
};

// One thing that went wrong in an application.
struct Failure {
  std::string Path;
  std::string Message;  // the player sentence
  std::string Detail;   // the technical text, home folder masked
};

// The outcome of one application.
struct Report {
  std::vector<std::string> Placed;
  std::vector<std::string> Removed;
  std::vector<std::string> KeptLocal;
  // The player's own versions the launcher replaced, copied to .herald/kept.
  std::vector<std::string> KeptOwn;
  std::vector<std::string> VerifiedPaths;
  std::vector<Failure> Failed;
  bool Verified = false;
};

// One progress report. The engine fills Phase, Path, Done, Total and
// Message; the application fills the first three.
struct Event {
  std::string OperationID;
  std::string Environment;
  std::string ClientRoot;
  std::string Phase;
  std::string Path;
  std::int64_t Done = 0;
  std::int64_t Total = 0;
  std::string Message;
};
using EventFunc = std::function<void(const Event&)>;

nlohmann::ordered_json ToJSON(const Failure& f);
nlohmann::ordered_json ToJSON(const Report& r);
nlohmann::ordered_json ToJSON(const Event& e);

// The failure for `path` and `err`: UserMessage and Detail of the error.
Failure MakeFailure(std::string path, const Error& err);

// The document and its detached signature as read.
struct ManifestDocument {
  manifest::Manifest Manifest;
  std::string Document;
  std::optional<std::string> Signature;
};

// Computes the SHA-256 of a regular file for planning. The default reads the
// file; a caller may remember hashes of unchanged files (see HashRecord).
using FileHashFunc = std::function<Result<std::string>(const fs::path&)>;

struct Engine {
  // Carries manifest, signature and payload requests. Absent: PatchHTTPClient().
  std::shared_ptr<net::HttpClient> Client;
  // The payload fetcher. Absent: a default Downloader over the engine's client.
  std::optional<download::Downloader> Downloader;
  // Payloads fetched at once, 1 to 8; zero: 4.
  int Workers = 0;
  // Extra trusted certificate authorities for manifest requests (tests and
  // development servers); empty: the system's store only.
  std::string CAFile;
  // The bytes that may still be written on the volume of a folder. Absent:
  // the volume's own answer (tests stand in a small disk).
  std::function<Result<std::uint64_t>(const fs::path&)> FreeSpace;

  // The manifest at `source` (an http(s) address, a file:// address or an
  // absolute local path), its signature verified where one is required and
  // checked for `environment`. Every error carries a ManifestError.
  Result<manifest::Manifest> LoadManifest(const Context& ctx, std::string_view source,
                                          std::string_view environment) const;
  Result<ManifestDocument> LoadManifestDocument(const Context& ctx, std::string_view source,
                                                std::string_view environment) const;

  // What `root` needs to match `m`. Hashes every present shipped file (on
  // every core); `hashFile` replaces the plain read of a file. Every error
  // wraps ErrPlanFailed; the first failing path in manifest order is the one
  // reported. `info` is the folder's verification record; only the folder
  // path is read.
  Result<patch::Plan> Plan(const Context& ctx, std::shared_ptr<const manifest::Manifest> m,
                           const fs::path& root, const client::Info& info,
                           const FileHashFunc& hashFile = {}) const;

  // Carries out `plan` on its folder and proves the result. An error only
  // when no report can be made ("patch: plan is nil", "patch: cache dir:
  // %w"); everything else is in the report.
  Result<Report> Apply(const Context& ctx, const patch::Plan& plan,
                       const EventFunc& onEvent = {}) const;

 private:
  std::shared_ptr<net::HttpClient> client() const;
  download::Downloader downloader() const;
};

// The checked manifest from bytes already at hand (the offline copy): the
// signature is verified over the exact bytes before anything is parsed.
Result<manifest::Manifest> ManifestFromDocument(std::string_view document,
                                                const std::optional<std::string>& signature,
                                                std::string_view source,
                                                std::string_view environment);

// The process's shared client for patch traffic: proxies from the
// environment, 15 s to connect (TCP keep-alive every 30 s), 30 s to the
// response headers, no limit on a whole transfer.
std::shared_ptr<net::HttpClient> PatchHTTPClient();

// Whether the file at `path` has `sha256` and `size`, without following a
// link. Absent: {false, false}. A link or junction fails with
// ErrDestinationIsLink; something other than a regular file is {false, true}.
struct ExistingFile {
  bool matches = false;
  bool exists = false;
};
Result<ExistingFile> existingFileMatches(const fs::path& path, std::string_view sha256,
                                         std::int64_t size, const FileHashFunc& hashFile = {});

// After a verified application: deletes every regular file in the cache that
// is not a payload of `m` (leftover ".part" files included). Failures are
// ignored.
void pruneCache(const fs::path& root, const manifest::Manifest& m);

// After a verified application: deletes the temporary copies that
// interrupted writes left beside placed files ("<name>.<16 hex>.tmp", the
// launcher's own naming), never following a link. Failures are ignored.
void pruneTemps(const fs::path& root, const manifest::Manifest& m);

}  // namespace herald::patch
