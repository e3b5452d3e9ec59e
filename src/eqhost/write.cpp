/*
 * Validates the login host, builds the file's bytes, creates the folder and passes everything to
 * the atomic writer with a label for each step's error.
 */
#include <string>

#include "eqhost/eqhost.h"
#include "platform/atomic_file.h"
#include "platform/file.h"

namespace herald::eqhost {
namespace {

constexpr platform::AtomicWriteLabels kLabels{
    .create = "eqhost: create temp",
    .write = "eqhost: write temp",
    .chmod = "eqhost: chmod temp",
    .close = "eqhost: close temp",
    .rename = "eqhost: rename",
};

// eqhost.txt belongs to the game client, which only reads it.
constexpr unsigned kFileMode = 0644;
constexpr unsigned kDirMode = 0755;

}  // namespace

Status Write(const std::filesystem::path& folder, std::string_view host) {
  // A rejected host returns here, before any directory or file is touched.
  HERALD_TRY(ValidateHost(host));
  std::string content = "[LoginServer]\r\nHost=";
  content += host;
  content += "\r\n";

  const std::filesystem::path target = folder / "eqhost.txt";
  // target.parent_path() is `folder` itself, so the folder is created when it does not exist yet.
  if (auto st = platform::MakeDirs(target.parent_path(), kDirMode); !st) {
    return Error::Wrap("eqhost: create dir", st.error());
  }
  return platform::WriteFileAtomic(target, content, kLabels, kFileMode);
}

}  // namespace herald::eqhost
