/*
 * Re-encodes a parsed manifest as JSON with fields in a fixed order and hashes the compact text.
 * Because the document is rebuilt from parsed values, two sources that differ only in layout or
 * member order give the same fingerprint.
 */
#include "app/manifest_fingerprint.h"

#include <nlohmann/json.hpp>

#include "crypto/sha256.h"

namespace herald::app {

Result<std::string> fingerprintManifest(const manifest::Manifest& m) {
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const manifest::FileEntry& f : m.Files) {
    // ordered_json keeps insertion order, so each entry dumps its members in exactly this
    // sequence, whatever order the source used.
    files.push_back({{"path", f.Path},
                     {"class", f.Class},
                     {"sha256", f.SHA256},
                     {"size", f.Size},
                     {"dest", f.Dest},
                     {"url", f.URL},
                     {"previous", f.Previous}});
  }
  nlohmann::ordered_json remove = nlohmann::ordered_json::array();
  for (const manifest::RemoveEntry& r : m.Remove) {
    remove.push_back({{"path", r.Path}, {"sha256", r.SHA256}});
  }
  // Every file and remove entry keeps the manifest's own order, so reordering the entries changes
  // the fingerprint.
  const nlohmann::ordered_json doc = {
      {"schemaVersion", m.SchemaVersion},
      {"environment", m.Environment},
      {"generatedAt", m.GeneratedAt},
      {"source", {{"repo", m.Source.Repo}, {"commit", m.Source.Commit}}},
      {"baseUrl", m.BaseURL},
      {"files", std::move(files)},
      {"protected", m.Protected},
      {"remove", std::move(remove)}};
  try {
    // dump() with no arguments gives compact text and throws on invalid UTF-8, which the catch
    // turns into an error.
    return crypto::Sha256Hex(doc.dump());
  } catch (const nlohmann::json::exception& e) {
    // Text that is not UTF-8 cannot be encoded; the parser never lets it in.
    return Error(std::string("fingerprint manifest: ") + e.what());
  }
}

}  // namespace herald::app
