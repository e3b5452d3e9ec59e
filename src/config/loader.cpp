/*
 * Builds the launcher configuration from layers. The base tree comes first, then the user's file,
 * then either the file beside the executable or the remote document, each merged over the last.
 * One decode, sanitising and validation pass follows.
 */
#include "config/loader.h"

#include <string>

#include "base/strings.h"
#include "config/decode.h"
#include "config/merge.h"
#include "platform/file.h"
#include "platform/syserror.h"

namespace herald::config {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Any early end discards the partly merged tree and hands back Defaults(), never a half-built
// configuration.
LoadResult endEarly(Status status, Error err, std::optional<Error> fetchErr = std::nullopt) {
  return {Defaults(), std::move(status), std::move(err), std::move(fetchErr)};
}

// Merges a layer's bytes over the tree.
herald::Status mergeBytes(ordered_json& tree, std::string_view bytes) {
  HERALD_ASSIGN_OR_RETURN(ordered_json layer, ParseLayer(bytes));
  MergeLayer(tree, std::move(layer));
  return Ok();
}

// Reads and merges a local layer file; a missing file is skipped when
// `missingOK`.
herald::Status mergeFile(ordered_json& tree, const fs::path& path, bool missingOK) {
  auto bytes = platform::ReadFile(path);
  if (!bytes) {
    // Only a missing file is tolerated; a permission or other read error still fails the load.
    if (missingOK && platform::IsNotExist(bytes.error())) return Ok();
    return Error::Wrap("config: read", bytes.error());
  }
  return mergeBytes(tree, *bytes);
}

bool isRegularFile(const fs::path& path) {
  auto info = platform::Stat(path);
  return info && info->isRegular;
}

}  // namespace

LoadResult Loader::Load(const Context& ctx) const {
  const fs::path fileName = PathFromText(kConfigFileName);
  ordered_json tree = BaseTree();
  Status status;
  std::optional<Error> fetchErr;

  if (!UserConfig.empty()) {
    if (auto merged = mergeFile(tree, UserConfig / fileName, true); !merged) {
      return endEarly(status, merged.error());
    }
  }

  // When this file exists the remote fetcher is never called, so no fetch status or fetchErr is
  // reported.
  if (!ExeDir.empty() && isRegularFile(ExeDir / fileName)) {
    // The developer's file beside the executable replaces the remote layer.
    if (auto merged = mergeFile(tree, ExeDir / fileName, false); !merged) {
      return endEarly(status, merged.error());
    }
    status = Status{.Source = "local"};
  } else if (Remote) {
    FetchResult fetched = Remote->Fetch(ctx);
    status = std::move(fetched.status);
    // A failed fetch does not stop the load: its document, when present, may be the cached copy,
    // and without one the tree stays as the earlier layers left it.
    fetchErr = std::move(fetched.err);
    if (fetched.document) {
      if (auto merged = mergeBytes(tree, *fetched.document); !merged) {
        return endEarly(status, merged.error(), fetchErr);
      }
    }
  }

  auto decoded = DecodeConfig(tree);
  if (!decoded) {
    return endEarly(status, Error::Wrap("config: parse merged", decoded.error()), fetchErr);
  }
  Config config = std::move(*decoded);
  // Texts are sanitised before Validate, and a validation error is returned beside the merged
  // config instead of replacing it with defaults.
  SanitizeDisplayTexts(config);
  std::optional<Error> err;
  if (auto valid = config.Validate(); !valid) err = valid.error();
  return {std::move(config), std::move(status), std::move(err), std::move(fetchErr)};
}

}  // namespace herald::config
