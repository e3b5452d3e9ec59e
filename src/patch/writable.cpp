// Whether the launcher can write into a client folder, tested the only
// reliable way: by creating and deleting a file in each folder a patch writes.
#include <fmt/format.h>

#include "base/case_fold.h"
#include "base/strings.h"
#include "crypto/random.h"
#include "patch/patch.h"
#include "patch/paths.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/syserror.h"

namespace herald::patch {
namespace {

// `path` in lower case with a final separator, for prefix tests.
std::string folderPrefix(const fs::path& path) {
  // The trailing separator keeps "c:\program files extra" from matching the prefix "c:\program
  // files\". Folding the case makes the test ignore letter case.
  std::string text = FoldCase(PathText(path));
  if (!text.ends_with(static_cast<char>(fs::path::preferred_separator))) {
    text += static_cast<char>(fs::path::preferred_separator);
  }
  return text;
}

// Falls back to `dir` as given when it cannot be made absolute. Unset or empty variables are
// skipped, so where neither is set this is false.
bool insideProgramFiles(const fs::path& dir) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(dir, ec);
  const std::string candidate = folderPrefix(ec ? dir : absolute);
  for (const char* name : {"ProgramFiles", "ProgramFiles(x86)"}) {
    const std::string value = platform::Getenv(name);
    if (value.empty()) continue;
    if (candidate.starts_with(folderPrefix(CleanPath(PathFromText(value))))) return true;
  }
  return false;
}

#ifdef _WIN32
constexpr std::string_view kCannotWrite =
    "The launcher cannot write to {}. Move your EverQuest folder somewhere you own, such as "
    "C:\\Games\\RoF2, or give your Windows account write permission.";
#else
constexpr std::string_view kCannotWrite =
    "The launcher cannot write to {}. Give your account write permission to it, or move your "
    "EverQuest folder into your home folder.";
#endif

// The Program Files message wins over the general one; the cause is both wrapped and kept in the
// detail.
Error notWritable(const fs::path& dir, const Error& cause) {
  std::string msg =
      insideProgramFiles(dir)
          ? "Windows blocks changes inside Program Files. Move your EverQuest folder somewhere "
            "you own, such as C:\\Games\\RoF2."
          : fmt::format(kCannotWrite, PathText(dir));
  return Error::Wrapping(msg, {cause}).WithDetail(writableError{msg, cause});
}

// A random name with exclusive create avoids touching an existing file. The file is removed before
// the close result is returned, and a failed removal is reported instead of the close result.
Status probe(const fs::path& dir) {
  const fs::path file = dir / (".herald-write-check-" + crypto::RandomHex(8));
  HERALD_ASSIGN_OR_RETURN(platform::File created,
                          platform::File::Create(file, platform::OpenMode::kCreateExclusive));
  const Status closed = created.Close();
  HERALD_TRY(platform::Remove(file));
  return closed;
}

}  // namespace

// The client folder itself is always probed. The two subfolders are probed only when present, and
// a Stat error other than absence still leads to a probe.
Status CheckWritable(const fs::path& clientDir) {
  const fs::path candidates[] = {clientDir, clientDir / "Resources",
                                 clientDir / "uifiles" / "default"};
  for (const fs::path& dir : candidates) {
    if (dir != clientDir) {
      auto info = platform::Stat(dir);
      if (!info && platform::IsNotExist(info.error())) continue;
    }
    if (auto st = probe(dir); !st) return notWritable(dir, st.error());
  }
  // A failure to create ".herald" is reported against the client folder.
  if (auto st = platform::MakeDirs(clientDir / ".herald"); !st) {
    return notWritable(clientDir, st.error());
  }
  return Ok();
}

}  // namespace herald::patch
