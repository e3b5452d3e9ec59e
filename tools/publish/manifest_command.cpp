// manifest: a release folder to a publishable folder of static files.
#include <chrono>
#include <ostream>

#include <fmt/format.h>

#include "base/strings.h"
#include "platform/file.h"
#include "publish/commands.h"
#include "publish/progress.h"
#include "publish/release_build.h"
#include "publish/release_folder.h"

namespace herald::publish {
namespace {

namespace fs = std::filesystem;

// The launcher refuses larger manifests.
constexpr std::size_t kMaxManifestBytes = 64 << 20;

Result<manifest::Manifest> loadPrevious(const fs::path& path, std::string_view environment) {
  // Reads one byte past the limit, so an oversized file is detected instead of being truncated and
  // then parsed.
  auto text = platform::ReadFileUpTo(path, kMaxManifestBytes + 1);
  if (!text) return Error::Wrap("cannot read the previous manifest", text.error());
  if (text->size() > kMaxManifestBytes) return Error("the previous manifest is larger than 64 MiB");
  auto old = manifest::Parse(*text);
  if (!old) return Error::Wrap("the previous manifest is not readable", old.error());
  if (auto valid = manifest::Validate(*old, ""); !valid) {
    return Error::Wrap("the previous manifest is not valid", valid.error());
  }
  // The environment is compared after validation, so a mismatch gets its own message naming both
  // environments.
  if (old->Environment != environment) {
    return Error(
        fmt::format("the previous manifest is for {}, not {}", old->Environment, environment));
  }
  return std::move(*old);
}

// Whether `inner` is `outer` or lies below it, after resolving both.
bool within(const fs::path& inner, const fs::path& outer) {
  std::error_code ec;
  // weakly_canonical resolves "..", and symbolic links in the parts that exist, so OUT need not
  // exist yet. A resolution error counts as "not within".
  const fs::path a = fs::weakly_canonical(inner, ec);
  if (ec) return false;
  const fs::path b = fs::weakly_canonical(outer, ec);
  if (ec) return false;
  // Compares whole path components, not characters, so /a/rel-out is not inside /a/rel, while
  // /a/rel/out is.
  auto [end, _] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
  return end == b.end();
}

}  // namespace

Status RunManifest(const Arguments& args, CommandIO& io) {
  ReleaseInputs in;
  in.dir = PathFromText(args.operands[0]);
  const fs::path out = PathFromText(args.operands[1]);
  // All four required options are checked before any file is read.
  HERALD_ASSIGN_OR_RETURN(in.environment, args.Required("env"));
  HERALD_ASSIGN_OR_RETURN(in.baseURL, args.Required("base-url"));
  HERALD_ASSIGN_OR_RETURN(in.sourceRepo, args.Required("source-repo"));
  HERALD_ASSIGN_OR_RETURN(in.commit, args.Required("commit"));
  in.generatedAt =
      std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  // Without --rules, in.rules keeps its default values. The rules and the previous manifest load
  // before the OUT check, so their errors are reported first.
  if (auto rules = args.Option("rules")) {
    HERALD_ASSIGN_OR_RETURN(in.rules, LoadReleaseRules(PathFromText(*rules)));
  }
  if (auto previous = args.Option("previous")) {
    HERALD_ASSIGN_OR_RETURN(in.previous, loadPrevious(PathFromText(*previous), in.environment));
  }
  // Refuses an OUT that is DIR itself or lies below it, since the next scan of DIR would pick up
  // this output.
  if (within(out, in.dir)) {
    return Error("OUT lies inside the release folder; the next release would ship this one");
  }

  // A null stream makes Progress draw nothing, so progress appears only when stderr is a terminal.
  std::ostream* progress = io.progress ? &io.err : nullptr;
  HERALD_ASSIGN_OR_RETURN(const BuiltRelease release, BuildRelease(in, progress));
  HERALD_TRY(WriteReleaseFolder(out, release, progress));

  std::uint64_t bytes = 0;
  // Sums the payload sizes for the summary line. A file shared by several folders counts once.
  for (const Payload& p : release.payloads) bytes += static_cast<std::uint64_t>(p.size);
  // The notes come from BuildRelease, for example retired paths that this release now protects.
  for (const std::string& note : release.notes) io.out << "note: " << note << '\n';
  const manifest::Manifest& m = release.manifest;
  io.out << fmt::format(
      "wrote {}: the {} manifest ({} files, {}; {} retired) and its payloads\n"
      "next: herald-publish sign KEY {}\n"
      "then publish the folder at {} (the manifest address is {}{})\n",
      PathText(out), m.Environment, m.Files.size(), FormatBytes(bytes), m.Remove.size(),
      PathText(out / kManifestFileName), m.BaseURL, m.BaseURL, kManifestFileName);
  return Ok();
}

}  // namespace herald::publish
