// Shared pieces of the fetcher tests: documents, a seeded cache and a fixture
// that keeps HERALD_CONFIG_URL unset and the cache in a temporary folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/time.h"
#include "config/remote.h"
#include "platform/file.h"
#include "support/temp_dir.h"

namespace herald::config::testing {

// A document that passes validation on its own.
inline const std::string kGoodDocument =
    R"({"server":{"live":{"host":"live.example:5999","manifestUrl":"https://p.example/live.json"}}})";
// Another one, to tell a fresh document from a cached one.
inline const std::string kOtherGoodDocument =
    R"({"server":{"test":{"host":"test.example:5999","manifestUrl":"https://p.example/test.json"}}})";
// Valid JSON that fails validation alone: live must be https.
inline const std::string kInvalidDocument =
    R"({"server":{"live":{"manifestUrl":"http://p.example/live.json"}}})";

// The modification time given to a seeded cache, and its text.
inline Time SeedTime() {
  using namespace std::chrono;
  return Time(sys_days(year{2024} / May / 1) + hours(10));
}
inline constexpr const char* kSeedTimeText = "2024-05-01T10:00:00Z";
inline constexpr const char* kSeedMessage =
    "Using server configuration cached 2024-05-01T10:00:00Z";

class FetcherTest : public ::testing::Test {
 protected:
  std::filesystem::path CacheDir() const { return dir_ / "TheGildedHerald"; }
  std::filesystem::path CachePath(std::string_view name) const {
    return CacheDir() / std::string(name);
  }
  bool CacheExists(std::string_view name) const { return std::filesystem::exists(CachePath(name)); }
  std::string ReadCache(std::string_view name) const {
    auto bytes = platform::ReadFile(CachePath(name));
    return bytes ? *bytes : std::string("<missing>");
  }

  Fetcher MakeFetcher(std::string url) const {
    Fetcher f;
    f.URL = std::move(url);
    f.CacheDir = CacheDir();
    return f;
  }

  // Writes a cache as an earlier fetch would have (signature only when given).
  void SeedCache(const std::string& document, const std::string& etag = "",
                 const std::string* signature = nullptr) const {
    std::filesystem::create_directories(CacheDir());
    dir_.Write("TheGildedHerald/launcher_config.remote.json", document);
    if (!etag.empty()) dir_.Write("TheGildedHerald/launcher_config.remote.etag", etag);
    if (signature != nullptr) {
      dir_.Write("TheGildedHerald/launcher_config.remote.json.sig", *signature);
    }
    ASSERT_TRUE(platform::SetModTime(CachePath(kCacheDocumentName), SeedTime()).has_value());
  }

  herald::testing::TempDir dir_;
  herald::testing::ScopedEnv noOverride_{kConfigURLEnv, nullptr};
};

}  // namespace herald::config::testing
