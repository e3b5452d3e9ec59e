// Planning: what a client folder needs to match a manifest. Reads the folder
// and hashes files; changes nothing.
#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "base/parallel_for.h"
#include "crypto/sha256.h"
#include "patch/backup.h"
#include "patch/engine.h"
#include "patch/patch.h"
#include "patch/paths.h"
#include "patch/spellings.h"
#include "platform/file.h"
#include "platform/syserror.h"

namespace herald::patch {
namespace {

// "patch: plan failed: <what>", wrapping ErrPlanFailed and the cause.
Error planError(std::string_view what, const std::optional<Error>& cause) {
  std::vector<Error> causes{Error(ErrPlanFailed)};
  if (cause) causes.push_back(*cause);
  return Error::Wrapping(fmt::format("{}: {}", ErrPlanFailed.text, what), std::move(causes));
}

Error planFailure(std::string_view path, const Error& cause) {
  return planError(fmt::format("{}: {}", path, cause.Text()), cause);
}

Result<std::string> hashWith(const FileHashFunc& hashFile, const fs::path& path) {
  return hashFile ? hashFile(path) : crypto::SHA256File(path);
}

// What is at one placed path of one file entry.
struct Probe {
  const manifest::FileEntry* entry = nullptr;
  std::string rel;
  fs::path abs;
  std::optional<Error> err;  // the path's own failure, in manifest order
  bool exists = false;
  bool regular = false;
  std::uint64_t size = 0;
  std::vector<std::string> others;          // other spellings of the path
  std::optional<Result<std::string>> hash;  // filled for present regular files
};

// The cheap part of existingFileMatches for every placed path, in order,
// up to and including the first failure.
std::vector<Probe> probe(const fs::path& root, const manifest::Manifest& m,
                         const std::vector<std::string>& protectedPatterns) {
  std::vector<Probe> probes;
  Spellings spellings(root);
  for (const manifest::FileEntry& entry : m.Files) {
    for (const std::string& dest : entry.Dest) {
      Probe& p = probes.emplace_back();
      p.entry = &entry;
      p.rel = manifest::PlacedPath(dest, entry.Path);
      auto abs = validatePlacedPath(root, p.rel, protectedPatterns);
      if (!abs) {
        p.err = abs.error();
        return probes;
      }
      p.abs = std::move(*abs);
      auto others = spellings.Others(PathText(p.abs.lexically_relative(root)));
      if (!others) {
        p.err = others.error();
        return probes;
      }
      p.others = std::move(*others);
      auto info = platform::Lstat(p.abs);
      if (!info) {
        if (platform::IsNotExist(info.error())) continue;
        p.err = info.error();
        return probes;
      }
      if (info->isLink) {
        p.err = Error(ErrDestinationIsLink);
        return probes;
      }
      p.exists = true;
      p.regular = info->isRegular;
      p.size = info->size;
    }
  }
  return probes;
}

// Hashes every present regular file on every core. Each probe's result lands
// in its own slot, so the order of the answers is the manifest's whatever
// order the threads finish in.
void hashAll(std::vector<Probe>& probes, const FileHashFunc& hashFile) {
  std::vector<Probe*> work;
  for (Probe& p : probes) {
    if (p.regular) work.push_back(&p);
  }
  ParallelFor(work.size(),
              [&](std::size_t i) { work[i]->hash = hashWith(hashFile, work[i]->abs); });
}

}  // namespace

Result<ExistingFile> existingFileMatches(const fs::path& path, std::string_view sha256,
                                         std::int64_t size, const FileHashFunc& hashFile) {
  auto info = platform::Lstat(path);
  if (!info) {
    if (platform::IsNotExist(info.error())) return ExistingFile{};
    return info.error();
  }
  if (info->isLink) return ErrDestinationIsLink;
  if (!info->isRegular) return ExistingFile{.exists = true};
  HERALD_ASSIGN_OR_RETURN(const std::string got, hashWith(hashFile, path));
  return ExistingFile{.matches = got == sha256 && info->size == static_cast<std::uint64_t>(size),
                      .exists = true};
}

Result<patch::Plan> Engine::Plan(const Context& ctx, std::shared_ptr<const manifest::Manifest> m,
                                 const fs::path& root, const client::Info& /*info*/,
                                 const FileHashFunc& hashFile) const {
  if (!m) return planError("manifest is nil", std::nullopt);
  auto canonical = canonicalClientRoot(root);
  if (!canonical) return planError(canonical.error().Text(), canonical.error());
  const std::vector<std::string> protectedPatterns = manifest::effectiveProtected(*m);

  std::vector<Probe> probes = probe(*canonical, *m, protectedPatterns);
  hashAll(probes, hashFile);

  patch::Plan plan{.ClientRoot = *canonical, .Manifest = m};
  std::unordered_set<std::string_view> fetched;
  for (Probe& p : probes) {
    if (p.err) return planFailure(p.rel, *p.err);
    const manifest::FileEntry& entry = *p.entry;
    if (p.hash && !*p.hash) return planFailure(p.rel, p.hash->error());
    // A second spelling of the path is never in place: the game may open it.
    const bool oneSpelling = p.others.empty();
    if (oneSpelling && p.hash && **p.hash == entry.SHA256 &&
        p.size == static_cast<std::uint64_t>(entry.Size)) {
      plan.Satisfied.push_back(p.rel);
      continue;
    }
    // An optional file the player has is theirs to keep, unless it is an
    // earlier release of that file: then it is the project's and updated.
    const bool earlierRelease = p.hash && std::find(entry.Previous.begin(), entry.Previous.end(),
                                                    **p.hash) != entry.Previous.end();
    if (entry.Class == "optional" && oneSpelling && p.exists && !earlierRelease) {
      plan.KeptLocal.push_back(p.rel);
      continue;
    }
    if (fetched.insert(entry.Path).second) {
      plan.ToFetch.push_back(
          {.Path = entry.Path,
           .SHA256 = entry.SHA256,
           .Size = entry.Size,
           .URL = entry.URL.empty() ? m->BaseURL + manifest::AssetURLName(entry.Path) : entry.URL});
      plan.TotalBytes += entry.Size;
    }
    plan.ToPlace.push_back({.SourcePath = entry.Path,
                            .DestPath = p.abs,
                            .PlacedRel = p.rel,
                            .SHA256 = entry.SHA256,
                            .Size = entry.Size,
                            .Class = entry.Class,
                            .Previous = entry.Previous,
                            .OtherSpellings = std::move(p.others)});
  }

  for (const manifest::RemoveEntry& entry : m->Remove) {
    auto abs = validatePlacedPath(*canonical, entry.Path, protectedPatterns);
    if (!abs) return planFailure(entry.Path, abs.error());
    auto state = retiredState(*canonical, entry.Path, *abs, entry.SHA256);
    if (!state) return planFailure(entry.Path, state.error());
    if (state->retire || state->stock) {
      plan.ToRemove.push_back({.PlacedRel = entry.Path, .AbsPath = *abs, .SHA256 = entry.SHA256});
    }
  }

  if (auto ended = ctx.Err()) return planError(ended->Text(), *ended);
  return plan;
}

}  // namespace herald::patch
