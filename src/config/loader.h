// The layered configuration load: built-in defaults, the user's file, and then
// either the file next to the executable or the signed remote document.
#pragma once

#include <filesystem>
#include <optional>

#include "base/context.h"
#include "base/result.h"
#include "config/config.h"
#include "config/remote.h"

namespace herald::config {

// The outcome of Loader::Load. `config` and `status` are always usable:
//  - success: the merged, validated configuration; `err` is empty;
//  - a validation failure: the merged configuration and the validation error;
//  - a load that ended early (an unreadable or unparsable local file, a remote
//    document that does not merge, a merged tree that does not decode): the
//    built-in defaults, the status as it stood, and the error.
// The caller keeps its previous configuration whenever `err` is set.
// `fetchErr` is the remote fetch's own error, for the support log only: the
// status already describes it and it does not fail the load.
struct LoadResult {
  Config config;
  Status status;
  std::optional<Error> err;
  std::optional<Error> fetchErr;
};

// Loads are independent: a Loader keeps no state between calls and several
// loads may run at once (each with its own Loader or the same one).
struct Loader {
  // Folder of the running executable; may be empty.
  std::filesystem::path ExeDir;
  // The launcher's folder in the user's configuration directory; may be empty.
  std::filesystem::path UserConfig;
  // The remote fetcher; absent: no remote layer.
  std::optional<Fetcher> Remote;

  // Builds, decodes and validates the configuration. Blocks on disk and, for
  // the remote layer, on the network under `ctx`. Errors: "config: read: %w",
  // "config: parse: %w", "config: parse merged: %w" and Validate's errors.
  LoadResult Load(const Context& ctx) const;
};

}  // namespace herald::config
