// latest: the release metadata of a launcher build, checked as the
// launcher's update check checks it.
#include <chrono>
#include <ostream>

#include <fmt/format.h>

#include "base/strings.h"
#include "buildinfo/build_info.h"
#include "crypto/sha256.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "publish/commands.h"
#include "selfupdate/addresses.h"
#include "selfupdate/latest.h"
#include "selfupdate/release_layout.h"

namespace herald::publish {
namespace {

namespace fs = std::filesystem;
using selfupdate::layout::Target;

// Which build the program is, from its format.
Result<Target> targetOf(std::string_view image) {
  // The Windows layout is tried first. The errors from both attempts are kept so the refusal can
  // say why each format failed.
  const auto asWindows = selfupdate::layout::LayoutOf(Target::kWindows).checkFormat(image);
  if (asWindows) return Target::kWindows;
  const auto asLinux = selfupdate::layout::LayoutOf(Target::kLinux).checkFormat(image);
  if (asLinux) return Target::kLinux;
  return Error(fmt::format("not a launcher build (as a Windows build: {}; as a Linux build: {})",
                           asWindows.error().Text(), asLinux.error().Text()));
}

}  // namespace

Status RunLatest(const Arguments& args, CommandIO& io) {
  const fs::path exe = PathFromText(args.operands[0]);
  const fs::path out = PathFromText(args.operands[1]);
  // The schema version is fixed at 1. Version and URL come from required options, and the notes
  // default to empty.
  selfupdate::Latest latest{.SchemaVersion = 1};
  HERALD_ASSIGN_OR_RETURN(latest.Version, args.Required("version"));
  HERALD_ASSIGN_OR_RETURN(latest.URL, args.Required("url"));
  latest.Notes = args.Option("notes").value_or("");

  // Reads up to one byte past kMaxExecutableSize, so a larger build gets a Size above the limit
  // instead of one cut off at it.
  auto image = platform::ReadFileUpTo(exe, selfupdate::kMaxExecutableSize + 1);
  if (!image) return Error::Wrap("cannot read the launcher build", image.error());
  auto target = targetOf(*image);
  if (!target) return Error::Wrap(PathText(exe), target.error());
  // The hash and size both describe the bytes that were read, the same bytes the format check saw.
  latest.SHA256 = crypto::Sha256Hex(*image);
  latest.Size = static_cast<std::int64_t>(image->size());
  // The time is cut to whole seconds before it is formatted.
  latest.PublishedAt = FormatRFC3339(
      std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));

  // The document is checked in the form it is published: decoded from its
  // own bytes, then validated like a downloaded one.
  const std::string document = selfupdate::ToJSON(latest).dump(2) + "\n";
  // Decoding the dumped text, rather than reusing `latest`, catches any field that does not
  // survive a round trip through JSON.
  auto published = selfupdate::DecodeLatest(document);
  if (!published) return Error::Wrap("the release metadata does not decode", published.error());
  if (auto valid = selfupdate::ValidateFor(*published, *target); !valid) {
    return Error::Wrap(
        fmt::format("the release metadata is not valid (this build's launchers download version "
                    "{} only from {})",
                    latest.Version, selfupdate::pinnedHTTPSURL(latest.Version, *target)),
        valid.error());
  }
  // A difference means the notes changed in the round trip. The operator is told the form the
  // launcher will show, and the file is still written.
  if (published->Notes != latest.Notes) {
    io.out << fmt::format("note: the launcher shows the notes as {}\n", Quote(published->Notes));
  }
  // OUT is written only after decoding and validation succeed, so a refused document leaves OUT
  // untouched.
  if (auto wrote = platform::WriteFileAtomic(out, document, {}, 0644); !wrote) {
    return Error::Wrap("write the release metadata", wrote.error());
  }
  const auto& layout = selfupdate::layout::LayoutOf(*target);
  // The metadata address printed is the patch host plus the layout's metadata path. --url is the
  // program's download address, printed separately.
  io.out << fmt::format(
      "wrote {}: the {} build {} ({} bytes)\n"
      "next: herald-publish sign KEY {}\n"
      "then publish it as https://{}{} with its .sig, and the program at {}\n",
      PathText(out), *target == Target::kWindows ? "Windows" : "Linux", latest.Version, latest.Size,
      PathText(out), buildinfo::PatchHost(), layout.metadataPath, latest.URL);
  return Ok();
}

}  // namespace herald::publish
