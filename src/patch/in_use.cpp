/*
 * Adds the names of the programs holding a file to an in-use or access-denied error. Any other
 * error, or a failed or empty holder look-up, is returned as it was.
 */
#include "patch/in_use.h"

#include <fmt/format.h>

#include "platform/file_holders.h"
#include "platform/syserror.h"

namespace herald::patch {

Error nameHolders(const Error& err, const std::filesystem::path& path) {
  if (!platform::IsInUse(err) && !platform::IsPermission(err)) return err;
  // Best effort: a failed look-up leaves the error as it was.
  auto holders = platform::FileHolders(path);
  if (!holders || holders->empty()) return err;
  std::string text = err.Text() + "; in use by ";
  for (std::size_t i = 0; i < holders->size(); ++i) {
    const auto& holder = (*holders)[i];
    if (i > 0) text += ", ";
    // A holder with no name reads "unknown program", e.g. "; in use by unknown program (pid 7)".
    text += fmt::format("{} (pid {})", holder.name.empty() ? "unknown program" : holder.name,
                        holder.pid);
  }
  return Error::Wrapping(std::move(text), {err});
}

}  // namespace herald::patch
