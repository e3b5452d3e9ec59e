// The download step of an application (private to the patch module): the
// plan's payloads fetched into the folder's cache, several at once.
#pragma once

#include <string>
#include <unordered_set>

#include "download/download.h"
#include "patch/apply_run.h"

namespace herald::patch {

// The payloads fetched at once when the engine names no number, and the most
// it may name.
inline constexpr int kDefaultTransfers = 4;
inline constexpr int kMostTransfers = 8;

// Fetches every payload of the plan not already in `cache`, up to
// `transfers` at once (clamped to 1..kMostTransfers), the largest first so
// that a big file never ends the step alone. Sends "downloading" events with
// the bytes of the whole step, records a failure per payload that could not
// be fetched and adds its SHA-256 to `unfetched`. Once a payload's every
// attempt found nothing listening, the payloads not yet started fail with
// that at once. Answers false when the context ended.
bool fetchPayloads(applyRun& run, const download::Downloader& downloader,
                   const std::filesystem::path& cache, int transfers,
                   std::unordered_set<std::string>& unfetched);

// The cache file of a payload: its SHA-256 inside the cache folder.
std::filesystem::path cacheFileOf(const std::filesystem::path& cache, std::string_view sha256);

}  // namespace herald::patch
