// The portable half of platform/file.h: reads built on File, the
// canonical folder and the free space of a volume.
#include "platform/file.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "base/strings.h"

namespace herald::platform {
namespace {

Result<std::string> readAll(const fs::path& path, std::size_t cap) {
  HERALD_ASSIGN_OR_RETURN(File file, File::OpenRead(path));
  return ReadAtMost(file, cap);
}

}  // namespace

// The 64 KiB buffer lives on the stack, and reading starts wherever the file's position stands, so
// a Seek beforehand chooses the start.
Result<std::string> ReadAtMost(File& file, std::size_t cap) {
  std::string out;
  std::array<char, 64 * 1024> buffer{};
  // Each round asks for at most the buffer size or what remains of cap, so the result never
  // exceeds cap. With cap 10 and a 25-byte file, one read of 10 bytes fills it and the loop stops.
  while (out.size() < cap) {
    std::size_t want = std::min(buffer.size(), cap - out.size());
    HERALD_ASSIGN_OR_RETURN(std::size_t n, file.Read(buffer.data(), want));
    if (n == 0) break;
    out.append(buffer.data(), n);
  }
  return out;
}

// A cap of SIZE_MAX means the loop ends only at the end of the file or on an error.
Result<std::string> ReadFile(const fs::path& path) { return readAll(path, SIZE_MAX); }

Result<std::string> ReadFileUpTo(const fs::path& path, std::size_t limit) {
  return readAll(path, limit + 1);
}

Result<fs::path> CanonicalFolder(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return Error::System("absolute path: " + ec.message(), ec);
  auto resolved = Canonical(absolute);
  fs::path out = CleanPath(resolved ? *resolved : absolute);
  HERALD_ASSIGN_OR_RETURN(const FileInfo info, Stat(out));
  if (!info.isDir) return ErrNotAFolder;
  return out;
}

Result<std::uint64_t> AvailableSpace(const fs::path& path) {
  std::error_code ec;
  const fs::space_info info = fs::space(path, ec);
  if (ec) return Error::System(fmt::format("free space {}: {}", PathText(path), ec.message()), ec);
  // Uses available rather than free, so blocks reserved for privileged users are not counted.
  return static_cast<std::uint64_t>(info.available);
}

}  // namespace herald::platform
