// Building a release: the manifest of a folder laid out as a player's client
// folder should end up, and the payloads it publishes.
//
// Every regular file of the folder (minus the rules' exclusions) is shipped.
// Files that share a name and identical content in several folders become
// one entry placed in each of them (spells_us.txt at the root and in
// Resources is one download); every other file is an entry of its own at the
// root. Hashes of earlier releases are carried from the previous manifest by
// placed path, and what the previous release placed but this one does not is
// retired, but only where the player's copy is one the project shipped.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/time.h"
#include "manifest/manifest.h"
#include "publish/release_rules.h"

namespace herald::publish {

struct ReleaseInputs {
  std::filesystem::path dir;
  std::string environment;
  std::string baseURL;
  std::string sourceRepo;
  std::string commit;
  std::optional<manifest::Manifest> previous;
  ReleaseRules rules;
  Time generatedAt;
};

// One file to publish: the entry path it is published for and where its
// bytes are now.
struct Payload {
  std::string path;
  std::filesystem::path source;
  std::string sha256;
  std::int64_t size = 0;
};

struct BuiltRelease {
  manifest::Manifest manifest;
  std::vector<Payload> payloads;  // one per manifest entry, in entry order
  // What the operator should know: retired files dropped because the new
  // rules protect them, and the like.
  std::vector<std::string> notes;
};

// Scans and hashes the folder (on every core, with progress on `progress`
// when it is not null) and builds the manifest. The manifest is validated
// with the launcher's own rules: a broken rule fails the build with its
// message, naming the file that breaks it where one does.
Result<BuiltRelease> BuildRelease(const ReleaseInputs& in, std::ostream* progress);

}  // namespace herald::publish
