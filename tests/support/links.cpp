/*
 * Makes file or directory symbolic links through std::filesystem, then confirms each with
 * platform::Lstat, so a test receives either nullopt or a sentence saying why links are
 * unavailable here.
 */
#include "support/links.h"

#include <system_error>

#include "platform/file.h"

namespace herald::testing {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> checked(const fs::path& link, const std::error_code& ec) {
  if (ec) return "symbolic links cannot be made here: " + ec.message();
  auto info = platform::Lstat(link);
  // A missing Lstat result counts the same as a non-link: either way the link cannot serve the
  // test.
  if (!info || !info->isLink) {
    return "the link was made but the system does not report it as a link or reparse point";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> MakeFileLink(const fs::path& target, const fs::path& link) {
  std::error_code ec;
  fs::create_symlink(target, link, ec);
  return checked(link, ec);
}

std::optional<std::string> MakeDirLink(const fs::path& target, const fs::path& link) {
  std::error_code ec;
  fs::create_directory_symlink(target, link, ec);
  return checked(link, ec);
}

}  // namespace herald::testing
