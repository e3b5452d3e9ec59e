// The manifest's typed error.
#pragma once

#include <string>

#include "base/error.h"

namespace herald::manifest {

// A mandatory file is missing from the document. Found with
// As<ErrMissingRequired>(err).
struct ErrMissingRequired {
  std::string Path;

  // "manifest: missing required file <path>"
  std::string Text() const;
};

// The error carrying ErrMissingRequired{path}, with its text.
Error MissingRequired(std::string path);

}  // namespace herald::manifest
