// file:// configuration addresses and the cache files' permissions (POSIX
// paths and modes).
#include <chrono>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "config/fetch_test_support.h"
#include "signing/signing.h"
#include "support/scripted_server.h"
#include "support/test_signer.h"

namespace herald::config::testing {
namespace {

using herald::testing::ScopedEnv;
using herald::testing::ScriptedResponse;
using herald::testing::ScriptedServer;
namespace fs = std::filesystem;

// Masks with perms::all so that only the nine owner, group and other bits are compared, and
// set-uid, set-gid or sticky bits can never make a mode differ.
fs::perms modeOf(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

std::string fileURL(const fs::path& path) { return "file://" + path.string(); }

class FetchFileTest : public FetcherTest {
 protected:
  // Runs after every test in this fixture, so signing state changed in one test does not reach the
  // next.
  void TearDown() override { signing::ResetReleaseKeysForTesting(); }
};

TEST_F(FetchFileTest, FileOverrideIsCachedLikeARemoteDocument) {
  const fs::path source = dir_.Write("dev/launcher_config.json", kGoodDocument);
  // The override points at the local file, so the configured address below is never contacted.
  ScopedEnv env(kConfigURLEnv, fileURL(source).c_str());
  // The configured https address would demand a signature; the file does not.
  auto result =
      MakeFetcher("https://127.0.0.1:1/launcher_config.json").Fetch(Context::Background());

  ASSERT_TRUE(result.document.has_value()) << result.status.Err;
  EXPECT_EQ(*result.document, kGoodDocument);
  auto info = platform::Stat(source);
  ASSERT_TRUE(info.has_value());
  // A file counts as a remote source, and both times come from the file's modification time rather
  // than from the clock.
  EXPECT_EQ(result.status, (Status{.Source = "remote",
                                   .FetchedAt = FormatTime(info->modTime),
                                   .CachedAt = FormatTime(info->modTime)}));
  const auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(info->modTime.time_since_epoch());
  // The tag stored for a file is its modification time in nanoseconds since the epoch, written as
  // lowercase hex inside double quotes; a time of 255 ns would be stored as "ff" with its quotes.
  EXPECT_EQ(ReadCache(kCacheETagName), fmt::format("\"{:x}\"", nanos.count()));
  EXPECT_EQ(ReadCache(kCacheDocumentName), kGoodDocument);
  // No signature file is written beside a document read from a file.
  EXPECT_FALSE(CacheExists(kCacheSignatureName));

  // The cache folder is owner-only (0700), and each cache file below is owner read and write only
  // (0600).
  EXPECT_EQ(modeOf(CacheDir()), fs::perms::owner_all);
  for (auto name : {kCacheDocumentName, kCacheETagName}) {
    EXPECT_EQ(modeOf(CachePath(name)), fs::perms::owner_read | fs::perms::owner_write) << name;
  }
}

TEST_F(FetchFileTest, FileFailures) {
  // 1048577 bytes is one byte over the 1048576-byte limit; the exact file is the good document
  // padded with blanks to the limit itself.
  const fs::path big = dir_.Write("big.json", std::string(1048577, ' '));
  const fs::path exact =
      dir_.Write("exact.json", kGoodDocument + std::string(1048576 - kGoodDocument.size(), ' '));
  struct Case {
    std::string url;
    std::string wantErr;  // empty: accepted
  };
  // An empty host and "localhost" are both accepted, while any other host is refused before the
  // path is used.
  const Case cases[] = {
      {fileURL(exact), ""},
      {"file://localhost" + exact.string(), ""},
      {fileURL(big), "config: body exceeds 1048576 bytes"},
      {fileURL(dir_ / "missing.json"), "stat " + (dir_ / "missing.json").string()},
      {"file://fileserver/share/launcher_config.json",
       "config: file URL host \"fileserver\" is not supported (UNC paths rejected)"},
      {"file://", "config: file URL path must not be empty"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.url);
    // Each case starts without a cache, so an accepted file cannot be mistaken for a cached one
    // and a refused file has no cache to fall back on.
    fs::remove_all(CacheDir());
    ScopedEnv env(kConfigURLEnv, tc.url.c_str());
    auto result = MakeFetcher("").Fetch(Context::Background());
    if (tc.wantErr.empty()) {
      EXPECT_EQ(result.status.Source, "remote") << result.status.Err;
      continue;
    }
    EXPECT_EQ(result.status.Source, "default");
    // A prefix is compared because the stat failure text goes on after the path with the system's
    // own message.
    EXPECT_TRUE(result.status.Err.starts_with(tc.wantErr)) << result.status.Err;
    EXPECT_FALSE(result.document.has_value());
  }
}

TEST_F(FetchFileTest, EndedContextStopsAFileFetch) {
  const fs::path source = dir_.Write("dev/launcher_config.json", kGoodDocument);
  ScopedEnv env(kConfigURLEnv, fileURL(source).c_str());
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  // The context is canceled before Fetch starts, so the file must not be read or cached at all.
  cancel();
  auto result = MakeFetcher("").Fetch(ctx);
  ASSERT_TRUE(result.err.has_value());
  EXPECT_TRUE(Is(*result.err, ErrCanceled));
  EXPECT_EQ(result.status.Err, "context canceled");
  EXPECT_FALSE(CacheExists(kCacheDocumentName));
}

// A signed cache whose signature file is gone is no cache for an address that
// demands a signature, and a valid one again once a file:// override is set.
TEST_F(FetchFileTest, CacheSignatureFollowsTheAddress) {
  herald::testing::TestSigner signer;
  auto fetcher = MakeFetcher("https://127.0.0.1:1/launcher_config.json");
  fetcher.CacheOnly = true;

  const std::string signature = signer.Sign(kGoodDocument);
  // The signature matches the seeded document, so the cache-only fetch accepts it under the
  // signing address.
  SeedCache(kGoodDocument, "", &signature);
  EXPECT_EQ(fetcher.Fetch(Context::Background()).status.Source, "cache");

  const std::string wrong = signer.Sign(kOtherGoodDocument);
  // A signature made for another document must not validate this cache.
  SeedCache(kGoodDocument, "", &wrong);
  EXPECT_EQ(fetcher.Fetch(Context::Background()).status.Source, "default");

  fs::remove(CachePath(kCacheSignatureName));
  EXPECT_EQ(fetcher.Fetch(Context::Background()).status.Source, "default");

  // With a file override, the cache no longer needs a signature; anything.json is never written,
  // so the cache-only fetch does not read the file.
  ScopedEnv env(kConfigURLEnv, fileURL(dir_ / "anything.json").c_str());
  auto result = fetcher.Fetch(Context::Background());
  EXPECT_EQ(result.status.Source, "cache");
  EXPECT_EQ(result.status.CachedAt, kSeedTimeText);
}

// The loopback HTTP test writes a document without signature: a stale
// signature file from an earlier signed fetch must not stay beside it.
TEST_F(FetchFileTest, UnsignedDocumentRemovesStaleSignature) {
  const std::string sig = "c2ln";
  // The seeded cache has an old document, a tag and a signature file, all from a supposed earlier
  // signed fetch.
  SeedCache(kOtherGoodDocument, "\"old\"", &sig);
  ScriptedServer server;
  server.Route("/c.json", ScriptedResponse{.body = kGoodDocument});
  auto result = MakeFetcher(server.URL("/c.json")).Fetch(Context::Background());
  EXPECT_EQ(result.status.Source, "remote");
  EXPECT_FALSE(CacheExists(kCacheSignatureName));
  EXPECT_EQ(ReadCache(kCacheDocumentName), kGoodDocument);
}

TEST_F(FetchFileTest, CacheWriteFailureFallsBack) {
  // The cache folder's place is taken by a file, so it cannot be created.
  dir_.Write("TheGildedHerald", "not a folder");
  ScriptedServer server;
  server.Route("/c.json", ScriptedResponse{.body = kGoodDocument});
  auto result = MakeFetcher(server.URL("/c.json")).Fetch(Context::Background());
  EXPECT_EQ(result.status.Source, "default");
  // The status keeps the bare cause, while the error adds the "config: cache write failed: "
  // prefix in front of it.
  EXPECT_TRUE(result.status.Err.starts_with("create cache dir: ")) << result.status.Err;
  ASSERT_TRUE(result.err.has_value());
  EXPECT_TRUE(result.err->Text().starts_with("config: cache write failed: create cache dir: "));
  // A document that could not be cached is not served either.
  EXPECT_FALSE(result.document.has_value());
}

}  // namespace
}  // namespace herald::config::testing
