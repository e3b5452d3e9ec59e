/*
 * Tests Fetch for the changelog against a scripted HTTP server and a temporary cache folder. The
 * fixture points a Fetcher at one server route and at the folder's "cache" directory, then runs
 * Fetch with a background context. It also reads or seeds the JSON cache file directly, so each
 * test controls both the server's answer and what was cached before. Results are checked through
 * Source ("remote", "cache" or "none"), the cleaned Markdown, the two timestamps and the error
 * sentinel. The requests the server recorded, such as the If-None-Match header sent, are checked
 * as well.
 */
#include "chronicles/chronicles.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

namespace herald::chronicles {
namespace {

using testing::ScriptedResponse;
using testing::ScriptedServer;

// Relative to the temp folder, this is the cache directory given to every Fetcher plus the single
// file that the first test expects to find there.
constexpr const char* kCache = "cache/changelog.cache.json";

class ChroniclesTest : public ::testing::Test {
 protected:
  Fetcher fetcher(const std::string& path = "/changelog.md") const {
    return {nullptr, server.URL(path), dir / "cache"};
  }
  Fetched fetch(const Fetcher& f) const { return Fetch(f, Context::Background()); }
  Fetched fetch() const { return fetch(fetcher()); }
  // Members are written in etag, markdown, cachedAt order. The default cachedAt has fractional
  // seconds, which the fallback test expects to read back unchanged.
  void writeCache(std::string_view markdown, std::string_view etag,
                  std::string_view cachedAt = "2026-11-30T08:00:00.25Z") {
    dir.Write(kCache,
              nlohmann::ordered_json{{"etag", etag}, {"markdown", markdown}, {"cachedAt", cachedAt}}
                  .dump());
  }
  // The file is parsed again on each call, so it shows whatever the last fetch wrote.
  nlohmann::json cacheFile() const { return nlohmann::json::parse(dir.Read(kCache)); }

  testing::TempDir dir;
  ScriptedServer server;
};

TEST_F(ChroniclesTest, GoodResponseIsSanitisedCachedAndTagged) {
  // The body carries a tab, a right-to-left override and a CR LF ending. The expected Markdown
  // keeps the tab, drops the override and turns CR LF into LF.
  server.Route("/changelog.md",
               {.body = "# Patch 12\n\t- Fixed \u202eboats\r\n", .etag = "\"v12\""});
  Fetched got = fetch();
  ASSERT_FALSE(got.err) << got.err->Text();
  EXPECT_EQ(got.result.Source, "remote");
  EXPECT_EQ(got.result.Markdown, "# Patch 12\n\t- Fixed boats\n");
  EXPECT_FALSE(IsZero(got.result.FetchedAt));
  // On a remote result both times are set to the same moment, and that moment is what gets stored.
  EXPECT_EQ(got.result.FetchedAt, got.result.CachedAt);

  const auto cache = cacheFile();
  EXPECT_EQ(cache["etag"], "\"v12\"");
  EXPECT_EQ(cache["markdown"], got.result.Markdown);
  // cachedAt is stored in nanosecond RFC 3339 form, so the later cache hit can be compared as
  // text.
  EXPECT_EQ(cache["cachedAt"], FormatRFC3339Nano(got.result.CachedAt));
  // Only the cache file is left in the folder after a successful write.
  EXPECT_EQ(testing::EntryNames(dir / "cache"), std::vector<std::string>{"changelog.cache.json"});

  // The next request sends the tag; the server's 304 shows the cache.
  Fetched again = fetch();
  // The stored tag is sent back as it was received, quotes included.
  EXPECT_EQ(server.Requests("/changelog.md").back().Header("If-None-Match"), "\"v12\"");
  EXPECT_FALSE(again.err);
  EXPECT_EQ(again.result.Source, "cache");
  EXPECT_EQ(again.result.Markdown, got.result.Markdown);
  // A cache hit leaves FetchedAt zero and takes CachedAt from the file.
  EXPECT_TRUE(IsZero(again.result.FetchedAt));
  EXPECT_EQ(FormatRFC3339Nano(again.result.CachedAt), cache["cachedAt"]);
}

TEST_F(ChroniclesTest, NotModifiedWithoutCacheShowsNothingAndNoError) {
  // A 304 with nothing cached is not an error. The result is simply empty with source "none".
  server.Route("/changelog.md", {.status = 304});
  Fetched got = fetch();
  EXPECT_FALSE(got.err);
  EXPECT_EQ(got.result.Source, "none");
  EXPECT_EQ(got.result.Markdown, "");
  EXPECT_TRUE(IsZero(got.result.CachedAt));
}

TEST_F(ChroniclesTest, FallbacksKeepTheCacheAsItWas) {
  // Ten bytes with a NUL in the middle. The length constructor keeps the bytes after the NUL,
  // which a C string literal would cut off.
  const std::string nulBody("# One\n\0two", 10);
  struct Case {
    const char* name;
    ScriptedResponse response;
    const Sentinel* want;  // nullptr: a transport error of its own
  } cases[] = {
      {"zero byte", {.body = nulBody}, &ErrUnavailable},
      {"one byte over 1 MiB", {.body = std::string(1048577, 'a')}, &ErrUnavailable},
      {"server error", {.status = 500, .body = "oops"}, &ErrUnavailable},
      {"redirect to a plain address elsewhere",
       {.status = 302, .location = "http://10.0.0.1/changelog.md"},
       nullptr},
  };
  // Each case reseeds the cache with an empty tag and compares the raw file bytes afterwards. A
  // failed fetch must neither rewrite nor reformat the cache.
  for (const auto& c : cases) {
    writeCache("# Cached\n", "");
    const std::string before = dir.Read(kCache);
    server.Route("/changelog.md", c.response);
    Fetched got = fetch();
    // Every case fails yet still serves the cached copy. The redirect case has no sentinel, so
    // only the presence of an error is checked.
    ASSERT_TRUE(got.err) << c.name;
    if (c.want) {
      EXPECT_TRUE(Is(*got.err, *c.want)) << c.name << ": " << got.err->Text();
    }
    EXPECT_EQ(got.result.Source, "cache") << c.name;
    EXPECT_EQ(got.result.Markdown, "# Cached\n") << c.name;
    // CachedAt comes from the seeded file, not from the time of the failed request.
    EXPECT_EQ(FormatRFC3339Nano(got.result.CachedAt), "2026-11-30T08:00:00.25Z") << c.name;
    EXPECT_EQ(dir.Read(kCache), before) << c.name;
  }
  // Exactly 1 MiB is accepted.
  server.Route("/changelog.md", {.body = std::string(1048576, 'a')});
  Fetched full = fetch();
  EXPECT_EQ(full.result.Source, "remote");
  EXPECT_EQ(full.result.Markdown.size(), 1048576u);
}

TEST_F(ChroniclesTest, UnpublishedOrUnacceptableAddresses) {
  // Blank and whitespace-only addresses give ErrNotPublished. The http address with a bare IP and
  // the ftp address give ErrUnavailable.
  for (const char* address : {"", "  ", "http://10.0.0.1/changelog.md", "ftp://127.0.0.1/x"}) {
    Fetcher f = fetcher();
    f.URL = address;
    Fetched none = fetch(f);
    ASSERT_TRUE(none.err) << address;
    EXPECT_TRUE(Is(*none.err, TrimSpace(address).empty() ? ErrNotPublished : ErrUnavailable))
        << address;
    EXPECT_EQ(none.result.Source, "none") << address;

    // With a cache present, the same refused address still errors but serves the cached copy.
    writeCache("# Cached\n", "\"v1\"");
    Fetched cached = fetch(f);
    EXPECT_TRUE(cached.err) << address;
    EXPECT_EQ(cached.result.Source, "cache") << address;
    // The cache is removed so that the next address starts with no cache again.
    std::filesystem::remove(dir / kCache);
  }
  // None of these addresses reach the server, so they are refused before any request is made.
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(ChroniclesTest, ResponseWithoutTagIsCachedWithAnEmptyTagAndSendsNoneNext) {
  writeCache("# Old\n", "\"old\"");
  server.Route("/changelog.md", {.body = "# New\n"});
  EXPECT_EQ(fetch().result.Source, "remote");
  EXPECT_EQ(server.Requests().back().Header("If-None-Match"), "\"old\"");
  // A 200 without an ETag replaces the cached tag with an empty string. The following request then
  // omits If-None-Match instead of sending an empty value.
  EXPECT_EQ(cacheFile()["etag"], "");
  fetch();
  EXPECT_FALSE(server.Requests().back().HasHeader("If-None-Match"));
}

TEST_F(ChroniclesTest, DamagedCacheCountsAsNoneAndIsReplaced) {
  // Text that is not JSON, a markdown member of the wrong type, an unparsable time and a
  // non-object all count as no cache.
  for (const char* damaged :
       {"{not json", R"({"markdown": 5})", R"({"cachedAt": "soon"})", R"(["markdown"])"}) {
    dir.Write(kCache, damaged);
    // The 503 shows that a damaged cache is neither served as a fallback nor used as the source of
    // a tag.
    server.Route("/changelog.md", {.status = 503});
    Fetched failed = fetch();
    EXPECT_EQ(failed.result.Source, "none") << damaged;
    EXPECT_FALSE(server.Requests().back().HasHeader("If-None-Match")) << damaged;

    // A good response then overwrites the damaged file.
    server.Route("/changelog.md", {.body = "# Fresh\n", .etag = "\"f\""});
    EXPECT_EQ(fetch().result.Source, "remote") << damaged;
    EXPECT_EQ(cacheFile()["markdown"], "# Fresh\n") << damaged;
  }
  // Markdown in the cache is cleaned again on the way out.
  writeCache("a\u200bb\n", "");
  server.Route("/changelog.md", {.status = 503});
  EXPECT_EQ(fetch().result.Markdown, "ab\n");
}

}  // namespace
}  // namespace herald::chronicles
