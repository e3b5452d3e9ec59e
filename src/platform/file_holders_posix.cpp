// Linux: the holders are found in /proc. A process holds the file when one of
// its open descriptors, its executable or one of its mappings is the same
// file (device and inode, so links and renames do not matter).
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/file.h"
#include "platform/file_holders.h"
#include "platform/syserror.h"

namespace herald::platform {
namespace {

// A file is identified by device and inode, the pair stat gives both for the target and for each
// /proc link.
struct FileID {
  dev_t dev;
  ino_t ino;
};

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// The whole text must parse in the given base: empty text, a leftover character such as the 'a' in
// "12a", or an overflow all give nullopt.
template <class T>
std::optional<T> parseNumber(std::string_view text, int base = 10) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// stat follows the /proc link to the open file itself, so a match holds even after the file was
// renamed or when it is reached through another name.
bool isFile(const std::string& link, const FileID& id) {
  struct stat st {};
  return ::stat(link.c_str(), &st) == 0 && st.st_dev == id.dev && st.st_ino == id.ino;
}

bool hasOpen(const std::string& proc, const FileID& id) {
  Dir fds(::opendir((proc + "/fd").c_str()));
  if (!fds) return false;  // another user's process, or it just ended
  while (const dirent* entry = ::readdir(fds.get())) {
    // Skips "." and ".."; descriptor entries are numbers, so no real entry starts with '.'.
    if (entry->d_name[0] == '.') continue;
    if (isFile(proc + "/fd/" + entry->d_name, id)) return true;
  }
  return false;
}

// One line of /proc/<pid>/maps: "<range> <perms> <offset> <major:minor> <inode> [path]",
// the device in hexadecimal.
bool mapsFile(std::string_view line, const FileID& id) {
  // Takes the first five space-separated fields, skipping runs of spaces, and a line with fewer
  // than five fields gives false. In "00400000-00452000 r-xp 00000000 08:01 1234 /bin/x", field 3
  // is "08:01" and field 4 is "1234".
  std::string_view fields[5];
  for (auto& field : fields) {
    const auto start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) return false;
    line.remove_prefix(start);
    const auto end = line.find(' ');
    field = line.substr(0, end);
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  }
  const auto colon = fields[3].find(':');
  if (colon == std::string_view::npos) return false;
  const auto major = parseNumber<unsigned>(fields[3].substr(0, colon), 16);
  const auto minor = parseNumber<unsigned>(fields[3].substr(colon + 1), 16);
  const auto inode = parseNumber<std::uint64_t>(fields[4]);
  // Hex major 08 and minor 01 become makedev(8, 1), which is compared with the st_dev that stat
  // reported for the target.
  return major && minor && inode && ::makedev(*major, *minor) == id.dev && *inode == id.ino;
}

bool hasMapped(const std::string& proc, const FileID& id) {
  // The executable link is checked first, so a running program is found without reading its maps.
  if (isFile(proc + "/exe", id)) return true;
  // An unreadable maps file, from another user's process or one that has ended, counts as not
  // mapping the file.
  auto maps = ReadFile(proc + "/maps");
  if (!maps) return false;
  std::string_view rest = *maps;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    if (mapsFile(rest.substr(0, nl), id)) return true;
    // The last line may lack a newline, in which case the rest is consumed whole and the loop
    // ends.
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
  }
  return false;
}

// The comm file holds the kernel's name for the process followed by a newline, which is stripped;
// an unreadable comm gives an empty name.
std::string processName(const std::string& proc) {
  auto comm = ReadFile(proc + "/comm");
  if (!comm) return "";
  while (!comm->empty() && comm->back() == '\n') comm->pop_back();
  return *comm;
}

}  // namespace

Result<std::vector<FileHolder>> FileHolders(const std::filesystem::path& path) {
  struct stat st {};
  // stat follows links, so the holders found are those of the file a link at path points to.
  if (::stat(path.c_str(), &st) != 0) return LastSystemError("stat", path);
  const FileID id{st.st_dev, st.st_ino};
  Dir procs(::opendir("/proc"));
  if (!procs) return LastSystemError("open", "/proc");
  const pid_t self = ::getpid();
  std::vector<FileHolder> holders;
  while (const dirent* entry = ::readdir(procs.get())) {
    // Only entries of /proc made entirely of digits are processes, and the calling process is
    // skipped.
    const auto pid = parseNumber<std::uint32_t>(entry->d_name);
    if (!pid || static_cast<pid_t>(*pid) == self) continue;
    const std::string proc = std::string("/proc/") + entry->d_name;
    // A process this user cannot inspect fails both checks and is left out rather than turned into
    // an error.
    if (!hasOpen(proc, id) && !hasMapped(proc, id)) continue;
    holders.push_back({.pid = *pid, .name = processName(proc)});
  }
  return holders;
}

}  // namespace herald::platform
