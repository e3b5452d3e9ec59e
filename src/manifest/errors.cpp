/*
 * Builds the missing-file error: its message is the record's text and its detail is the record
 * itself.
 */
#include "manifest/errors.h"

namespace herald::manifest {

std::string ErrMissingRequired::Text() const { return "manifest: missing required file " + Path; }

Error MissingRequired(std::string path) {
  ErrMissingRequired record{std::move(path)};
  return Error(record.Text()).WithDetail(std::move(record));
}

}  // namespace herald::manifest
