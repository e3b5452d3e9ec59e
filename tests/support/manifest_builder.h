// A patch manifest that passes validation, for tests to change one thing at a
// time.
#pragma once

#include <string>

#include "manifest/manifest.h"

namespace herald::testing {

// 64 lowercase hex characters made of `c` ('0'-'9', 'a'-'f').
inline std::string HashOf(char c) { return std::string(64, c); }

// A "live" manifest with the five mandatory files, each with the
// destinations it needs, and nothing else.
inline manifest::Manifest ValidManifest() {
  manifest::Manifest m;
  m.SchemaVersion = 1;
  m.Environment = "live";
  m.GeneratedAt = "2024-05-01T12:00:00Z";
  m.Source = {"https://example.invalid/carvossa/client.git", std::string(40, 'a')};
  m.BaseURL = "https://patch.example.invalid/live/";
  char hash = '1';
  for (std::string_view name : manifest::mandatoryFiles) {
    manifest::FileEntry f;
    f.Path = std::string(name);
    f.Class = "required";
    f.SHA256 = HashOf(hash++);
    f.Size = 10;
    f.Dest = name == "dinput8.dll" ? std::vector<std::string>{"."}
                                   : std::vector<std::string>{".", "Resources"};
    m.Files.push_back(f);
  }
  return m;
}

}  // namespace herald::testing
