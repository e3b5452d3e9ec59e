// A release for tests: the files it ships with their contents, the manifest
// that describes them, and the routes that publish both on a scripted server.
#pragma once

#include <string>
#include <vector>

#include "manifest/manifest.h"
#include "support/scripted_server.h"

namespace herald::testing {

struct ReleaseFile {
  std::string path;
  std::string content;
  std::vector<std::string> dest{"."};
  std::string cls = "required";
  std::vector<std::string> previous;
  std::string url;  // explicit payload address; empty: below the base address
};

struct Release {
  std::vector<ReleaseFile> files;
  std::vector<manifest::RemoveEntry> remove;
  std::vector<std::string> protectedPatterns;
  std::string environment = "live";
  std::string generatedAt = "2026-12-01T12:00:00Z";

  // The five mandatory files with small contents that depend on `tag`, so
  // two releases made with different tags differ in every file.
  static Release WithMandatory(const std::string& tag = "r1");

  ReleaseFile* Find(const std::string& path);
  manifest::Manifest Manifest(const std::string& baseURL) const;
  // The manifest document as the server publishes it.
  std::string Document(const std::string& baseURL) const;
  // Routes the document at `<prefix>manifest.json` and every payload below
  // `<prefix>files/` under its published name. Returns the manifest address.
  std::string Serve(ScriptedServer& server, const std::string& prefix = "/live/") const;
};

}  // namespace herald::testing
