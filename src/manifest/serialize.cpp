/*
 * Turns a Manifest into two-space-indented JSON text whose keys keep the order written here,
 * ending with a newline. The url, previous and remove keys, and each remove entry's sha256, are
 * written only when non-empty. Their absence and an empty value therefore produce the same output.
 */
#include <nlohmann/json.hpp>

#include "manifest/manifest.h"

namespace herald::manifest {

std::string Serialize(const Manifest& m) {
  using nlohmann::ordered_json;
  ordered_json files = ordered_json::array();
  for (const FileEntry& f : m.Files) {
    ordered_json e = {{"path", f.Path},
                      {"class", f.Class},
                      {"sha256", f.SHA256},
                      {"size", f.Size},
                      {"dest", f.Dest}};
    if (!f.URL.empty()) e["url"] = f.URL;
    if (!f.Previous.empty()) e["previous"] = f.Previous;
    files.push_back(std::move(e));
  }
  // The protected list is written on every call, even when empty, unlike the optional keys handled
  // below.
  ordered_json doc = {{"schemaVersion", m.SchemaVersion},
                      {"environment", m.Environment},
                      {"generatedAt", m.GeneratedAt},
                      {"source", {{"repo", m.Source.Repo}, {"commit", m.Source.Commit}}},
                      {"baseUrl", m.BaseURL},
                      {"files", std::move(files)},
                      {"protected", m.Protected}};
  if (!m.Remove.empty()) {
    ordered_json remove = ordered_json::array();
    for (const RemoveEntry& r : m.Remove) {
      ordered_json e = {{"path", r.Path}};
      if (!r.SHA256.empty()) e["sha256"] = r.SHA256;
      remove.push_back(std::move(e));
    }
    doc["remove"] = std::move(remove);
  }
  // Invalid UTF-8 in a path is replaced rather than thrown: such a path
  // cannot name a published file anyway and fails validation.
  return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace herald::manifest
