/*
 * Keeps an offline copy of one environment's manifest as three files in `dir`: the document, an
 * optional signature and the source it came from. Reading checks the saved source against the
 * expected one before anything else, then rebuilds the manifest from the stored document and
 * signature through the patch engine.
 */
#include "app/offline_manifest.h"

#include "base/strings.h"
#include "patch/engine.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/syserror.h"

namespace herald::app {
namespace {

std::filesystem::path fileFor(const std::filesystem::path& dir, std::string_view env,
                              std::string_view suffix) {
  // The environment name plus a suffix, e.g. "test" gives "test.json", "test.json.sig" and
  // "test.source".
  return dir / PathFromText(std::string(env) + std::string(suffix));
}

}  // namespace

Status SaveOfflineManifest(const std::filesystem::path& dir, std::string_view env,
                           std::string_view document, const std::optional<std::string>& signature,
                           std::string_view source) {
  // The folder is created owner-only before any file is written.
  HERALD_TRY(platform::MakeDirs(dir, 0700));
  HERALD_TRY(platform::WriteFileAtomic(fileFor(dir, env, ".json"), document));
  const auto sigFile = fileFor(dir, env, ".json.sig");
  if (signature) {
    HERALD_TRY(platform::WriteFileAtomic(sigFile, *signature));
  } else if (Status removed = platform::Remove(sigFile);
             !removed && !platform::IsNotExist(removed.error())) {
    return removed.error();
  }
  // The source file is written last, after the document and the signature.
  return platform::WriteFileAtomic(fileFor(dir, env, ".source"), source);
}

Result<manifest::Manifest> ReadOfflineManifest(const std::filesystem::path& dir,
                                               std::string_view env, std::string_view source) {
  // Each of the three files is read up to the engine's manifest size cap.
  const auto limit = static_cast<std::size_t>(patch::kMaxManifestBytes);
  HERALD_ASSIGN_OR_RETURN(const std::string saved,
                          platform::ReadFileUpTo(fileFor(dir, env, ".source"), limit));
  if (saved != source) return Error("offline copy is from another manifest URL");
  HERALD_ASSIGN_OR_RETURN(const std::string document,
                          platform::ReadFileUpTo(fileFor(dir, env, ".json"), limit));
  std::optional<std::string> signature;
  // A missing signature file reads as no signature; any other read error ends the read.
  if (auto sig = platform::ReadFileUpTo(fileFor(dir, env, ".json.sig"), limit)) {
    signature = std::move(*sig);
  } else if (!platform::IsNotExist(sig.error())) {
    return sig.error();
  }
  // The saved document, signature, source and environment are handed to the patch engine to
  // rebuild the manifest.
  return patch::ManifestFromDocument(document, signature, source, env);
}

}  // namespace herald::app
