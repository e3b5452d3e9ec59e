/*
 * Describes a test release as file contents and derives its manifest from them, so every entry's
 * hash and size match the payload served. Serve routes the manifest and each payload on a
 * ScriptedServer under one prefix.
 */
#include "support/release_builder.h"

#include <algorithm>

#include "crypto/sha256.h"

namespace herald::testing {

Release Release::WithMandatory(const std::string& tag) {
  Release r;
  for (std::string_view name : manifest::mandatoryFiles) {
    ReleaseFile f{.path = std::string(name), .content = std::string(name) + " " + tag + "\n"};
    // dinput8.dll keeps the default destination "." only; every other mandatory file goes to both
    // folders.
    if (name != "dinput8.dll") f.dest = {".", "Resources"};
    r.files.push_back(std::move(f));
  }
  return r;
}

ReleaseFile* Release::Find(const std::string& path) {
  auto it = std::ranges::find(files, path, &ReleaseFile::path);
  // The pointer points into files and is invalidated when the vector reallocates or loses that
  // element.
  return it == files.end() ? nullptr : &*it;
}

manifest::Manifest Release::Manifest(const std::string& baseURL) const {
  manifest::Manifest m;
  m.SchemaVersion = 1;
  m.Environment = environment;
  m.GeneratedAt = generatedAt;
  m.Source = {"https://example.invalid/carvossa/client.git", std::string(40, 'a')};
  m.BaseURL = baseURL;
  for (const ReleaseFile& f : files) {
    m.Files.push_back({.Path = f.path,
                       .Class = f.cls,
                       .SHA256 = crypto::Sha256Hex(f.content),
                       .Size = static_cast<std::int64_t>(f.content.size()),
                       .Dest = f.dest,
                       .URL = f.url,
                       .Previous = f.previous});
  }
  m.Protected = protectedPatterns;
  m.Remove = remove;
  return m;
}

std::string Release::Document(const std::string& baseURL) const {
  return manifest::Serialize(Manifest(baseURL));
}

std::string Release::Serve(ScriptedServer& server, const std::string& prefix) const {
  const std::string base = server.URL(prefix + "files/");
  server.Route(prefix + "manifest.json", {.body = Document(base)});
  for (const ReleaseFile& f : files) {
    server.Route(prefix + "files/" + manifest::AssetURLName(f.path), {.body = f.content});
  }
  return server.URL(prefix + "manifest.json");
}

}  // namespace herald::testing
