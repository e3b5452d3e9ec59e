// Loading the environment's manifest for the launcher state and the patch:
// the one-entry cache, the offline copies, and planning against the folder.
#include "app/app.h"
#include "app/manifest_fingerprint.h"
#include "app/offline_manifest.h"
#include "app/release_freshness.h"
#include "base/strings.h"
#include "logging/logging.h"
#include "patch/hash_record.h"
#include "patch/patch.h"

namespace herald::app {

std::filesystem::path App::offlineManifestDir() const { return profileDir_ / "manifests"; }

std::shared_ptr<std::mutex> App::manifestLoadLock(const std::string& env) {
  std::lock_guard lock(manifestCacheMu_);
  auto& mu = manifestLoads_[env];
  if (!mu) mu = std::make_shared<std::mutex>();
  return mu;
}

std::shared_ptr<const manifest::Manifest> App::cachedManifest(const std::string& url,
                                                              const std::string& env) {
  std::lock_guard lock(manifestCacheMu_);
  if (manifestCache_ && manifestCache_->env == env && manifestCache_->url == url &&
      std::chrono::steady_clock::now() - manifestCache_->fetchedAt < manifestCacheAge_) {
    return manifestCache_->manifest;
  }
  return nullptr;
}

Result<App::LoadedManifest> App::loadManifest(const Context& ctx, const std::string& url,
                                              const std::string& env,
                                              const std::string& displayName, bool forced) {
  if (!forced) {
    if (auto cached = cachedManifest(url, env)) return LoadedManifest{cached, std::nullopt};
  }
  // Two answers asked at once load the manifest once: the second waits for
  // the first and takes what it loaded. (Two loads would also save the
  // offline copy at the same moment.)
  const std::shared_ptr<std::mutex> loadLock = manifestLoadLock(env);
  std::lock_guard loading(*loadLock);
  if (!forced) {
    if (auto cached = cachedManifest(url, env)) return LoadedManifest{cached, std::nullopt};
  }

  auto loaded = patchEngine_.LoadManifestDocument(ctx, url, env);
  if (!loaded) {
    logging::Printf("manifest: load {} failed: {}", env, patch::Detail(loaded.error()));
    const bool unreachable = patch::ServerUnreachable(loaded.error());
    const Error failure = patch::ApplyEnvDisplayName(loaded.error(), env, displayName);
    if (forced) return failure;
    // A manifest older than the cache age is never an answer: past it the
    // state shows what the server answers now (or, when it cannot be
    // reached, the offline copy, marked as such).
    if (unreachable) {
      auto offline = ReadOfflineManifest(offlineManifestDir(), env, url);
      if (offline) {
        logging::Printf("manifest: {} server unreachable; using offline copy", env);
        return LoadedManifest{std::make_shared<const manifest::Manifest>(std::move(*offline)),
                              failure};
      }
      logging::Printf("manifest: {} offline copy unusable: {}", env, offline.error().Text());
    }
    return failure;
  }

  // Only a signed release can be told from a forged one, so only signed
  // releases are remembered (a developer's local, unsigned server is not).
  if (loaded->Signature) {
    if (Status fresh =
            AcceptReleaseGeneration(offlineManifestDir(), env, loaded->Manifest.GeneratedAt);
        !fresh) {
      logging::Printf("manifest: {}: {}", env, patch::Detail(fresh.error()));
      if (Is(fresh.error(), patch::ErrManifestLoadFailed)) return fresh.error();
    }
  }
  if (Status saved =
          SaveOfflineManifest(offlineManifestDir(), env, loaded->Document, loaded->Signature, url);
      !saved) {
    logging::Printf("manifest: save offline copy for {}: {}", env, saved.error().Text());
  }
  auto manifest = std::make_shared<const manifest::Manifest>(std::move(loaded->Manifest));
  {
    std::lock_guard lock(manifestCacheMu_);
    manifestCache_ = ManifestCacheEntry{env, url, manifest, std::chrono::steady_clock::now()};
  }
  return LoadedManifest{std::move(manifest), std::nullopt};
}

Result<patch::Plan> App::planFolder(const Context& ctx, std::shared_ptr<const manifest::Manifest> m,
                                    const client::Info& info) {
  // Files whose stamp has not changed since they were last hashed are not
  // read again: a state answer for an unchanged folder reads no file contents.
  // The record of the folder last planned stays in memory, so a repeated
  // answer does not even read the record again.
  std::shared_ptr<patch::HashRecord> record;
  {
    std::lock_guard lock(hashRecordMu_);
    if (!hashRecord_ || hashRecordRoot_ != info.Root) {
      hashRecord_ = std::make_shared<patch::HashRecord>(
          patch::HashRecord::Load(profileDir_ / "hashes", PathFromText(info.Root)));
      hashRecordRoot_ = info.Root;
    }
    record = hashRecord_;
  }
  auto plan =
      patchEngine_.Plan(ctx, std::move(m), PathFromText(info.Root), info,
                        [&record](const std::filesystem::path& p) { return record->Hash(p); });
  if (plan) {
    if (Status saved = record->Save(); !saved) {
      logging::Printf("patch: {}", saved.error().Text());
    }
  }
  return plan;
}

Result<App::BuiltPlan> App::buildPlan(bool forced, const settings::Settings& s,
                                      const config::Config& cfg, const client::Info& info) {
  const std::string& env = s.Environment;
  const config::EnvironmentConfig section =
      cfg.EnvironmentByKey(env).value_or(config::EnvironmentConfig{});
  HERALD_ASSIGN_OR_RETURN(
      LoadedManifest loaded,
      loadManifest(Context::Background(), section.ManifestURL, env, cfg.DisplayName(env), forced));
  HERALD_ASSIGN_OR_RETURN(std::string fingerprint, fingerprintManifest(*loaded.manifest));
  HERALD_ASSIGN_OR_RETURN(patch::Plan plan,
                          planFolder(Context::Background(), loaded.manifest, info));
  return BuiltPlan{std::move(plan), std::move(fingerprint), std::move(loaded.offlineErr)};
}

}  // namespace herald::app
