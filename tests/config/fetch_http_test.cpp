// The fetcher against a loopback HTTP server (no signature is required there):
// every outcome of the status table, the cache files, the entity tag and the
// stale-304 retry.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/fetch_test_support.h"
#include "signing/signing.h"
#include "support/scripted_server.h"

namespace herald::config::testing {
namespace {

using herald::testing::PatternBody;
using herald::testing::RecordedRequest;
using herald::testing::ScopedEnv;
using herald::testing::ScriptedResponse;
using herald::testing::ScriptedServer;

// The path the fixture server serves the document on, and the path most tests fetch.
constexpr const char* kPath = "/launcher_config.json";

// A document of exactly `size` bytes that validates (blank padding).
std::string paddedDocument(std::size_t size) {
  std::string doc = kGoodDocument;
  // Pads with blanks, which JSON allows after the value; size must be at least
  // kGoodDocument.size(), or resize would cut the JSON short.
  doc.resize(size, ' ');
  return doc;
}

// A port with nothing listening on it.
int closedPort() {
  ScriptedServer server;
  // The port is read while the server lives; its destructor runs on return and leaves the port
  // with no listener.
  return server.Port();
}

class FetchHTTPTest : public FetcherTest {
 protected:
  // Each test gets its own server from the fixture; its routes start empty.
  ScriptedServer server_;
};

TEST_F(FetchHTTPTest, FreshDocumentIsAcceptedAndCached) {
  // The tag is sent with blanks around it; it is stored trimmed.
  server_.Route(kPath, ScriptedResponse{.body = kGoodDocument, .etag = " \"v1\" "});
  // Moved back one second so that a file time with coarser resolution than the clock still
  // compares as not earlier.
  const auto before = std::chrono::system_clock::now() - std::chrono::seconds(1);
  auto result = MakeFetcher(server_.URL(kPath)).Fetch(Context::Background());

  ASSERT_TRUE(result.document.has_value());
  EXPECT_EQ(*result.document, kGoodDocument);
  EXPECT_FALSE(result.err.has_value());
  EXPECT_EQ(result.status.Source, "remote");
  EXPECT_FALSE(result.status.FetchedAt.empty());
  // A fresh document is cached at the moment it is fetched, so both times match.
  EXPECT_EQ(result.status.CachedAt, result.status.FetchedAt);
  EXPECT_EQ(result.status.Message, "");
  EXPECT_EQ(result.status.Err, "");

  EXPECT_EQ(ReadCache(kCacheDocumentName), kGoodDocument);
  EXPECT_EQ(ReadCache(kCacheETagName), "\"v1\"");
  EXPECT_FALSE(CacheExists(kCacheSignatureName));
  auto info = platform::Stat(CachePath(kCacheDocumentName));
  ASSERT_TRUE(info.has_value());
  // The FetchedAt text is taken from the cache file's modification time.
  EXPECT_EQ(FormatTime(info->modTime), result.status.FetchedAt);
  EXPECT_GE(info->modTime, before);
  // No temporary file is left behind.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(CacheDir())) {
    names.push_back(entry.path().filename().string());
  }
  // Only the document and its tag remain; any temporary file used while writing would make the
  // count three.
  EXPECT_EQ(names.size(), 2u);
}

TEST_F(FetchHTTPTest, StoredTagIsSentAndA304ServesTheCache) {
  // The seeded tag ends in a newline, which must be trimmed before it is sent.
  SeedCache(kGoodDocument, "\"v1\"\n");
  // The route's body differs from the cache, so getting the seeded document back shows the cache
  // was served, not the body.
  server_.Route(kPath, ScriptedResponse{.body = kOtherGoodDocument, .etag = "\"v1\""});
  auto result = MakeFetcher(server_.URL(kPath)).Fetch(Context::Background());

  ASSERT_EQ(server_.RequestCount(kPath), 1u);
  // The stored tag goes out trimmed in If-None-Match.
  EXPECT_EQ(server_.Requests(kPath)[0].Header("If-None-Match"), "\"v1\"");
  ASSERT_TRUE(result.document.has_value());
  EXPECT_EQ(*result.document, kGoodDocument);
  EXPECT_FALSE(result.err.has_value());
  EXPECT_EQ(result.status,
            (Status{.Source = "cache", .CachedAt = kSeedTimeText, .Message = kSeedMessage}));
}

TEST_F(FetchHTTPTest, ResponseWithoutTagKeepsTheStoredTag) {
  SeedCache(kGoodDocument, "\"old\"");
  // The response carries no ETag header.
  server_.Route(kPath, ScriptedResponse{.body = kOtherGoodDocument});
  auto result = MakeFetcher(server_.URL(kPath)).Fetch(Context::Background());
  EXPECT_EQ(result.status.Source, "remote");
  EXPECT_EQ(ReadCache(kCacheDocumentName), kOtherGoodDocument);
  // Without a new tag, the stored one is kept as it was.
  EXPECT_EQ(ReadCache(kCacheETagName), "\"old\"");
}

// Every failure, each with and without a valid cache: the cache (or nothing)
// is served, the status names the failure, and the cache is left as it was.
TEST_F(FetchHTTPTest, FailuresFallBack) {
  struct Case {
    const char* name;
    std::function<void(ScriptedServer&)> script;
    std::function<std::string(const std::string& url)> wantErr;
    // Zero means the fetch runs without a deadline.
    std::chrono::milliseconds ctxTimeout{0};
    // The server in each case is new, so cases that need a fixed address set it here.
    std::string url;      // empty: the server's document address
    bool prefix = false;  // wantErr is the start of the text
  };
  // Found once for every case, before the loop creates its own servers.
  const int deadPort = closedPort();
  const std::vector<Case> cases = {
      {"server error",
       [](ScriptedServer& s) { s.Route(kPath, ScriptedResponse{.status = 500, .body = "x"}); },
       [](const std::string&) { return "config fetch failed"; }},
      {"not found", [](ScriptedServer& s) { s.Route("/other", ScriptedResponse{}); },
       [](const std::string&) { return "config fetch failed"; }},
      {"unfollowed 204", [](ScriptedServer& s) { s.Route(kPath, ScriptedResponse{.status = 204}); },
       [](const std::string&) { return "config fetch failed"; }},
      {"not JSON", [](ScriptedServer& s) { s.Route(kPath, ScriptedResponse{.body = "<html>"}); },
       [](const std::string&) {
         // Compared as a prefix, because the parser's message may go on after this text.
         return "config: parse: parse error at line 1, column 1: syntax error";
       },
       std::chrono::milliseconds{0}, "", true},
      {"JSON but not an object",
       [](ScriptedServer& s) { s.Route(kPath, ScriptedResponse{.body = "[]"}); },
       [](const std::string&) { return "config: parse: document is a JSON array, not an object"; }},
      {"wrong member type",
       [](ScriptedServer& s) { s.Route(kPath, ScriptedResponse{.body = R"({"tips":"x"})"}); },
       [](const std::string&) {
         return "config: parse: tips: expected list of strings, got string";
       }},
      {"fails validation alone",
       [](ScriptedServer& s) { s.Route(kPath, ScriptedResponse{.body = kInvalidDocument}); },
       [](const std::string&) {
         return "config: live.manifestUrl: live and test manifest URLs must be https";
       }},
      {"one byte over the body limit",
       [](ScriptedServer& s) { s.Route(kPath, ScriptedResponse{.body = paddedDocument(1048577)}); },
       [](const std::string&) { return "config: body exceeds 1048576 bytes"; }},
      {"connection refused", [](ScriptedServer&) {},
       [](const std::string& url) { return "fetch " + url + " failed (network)"; },
       std::chrono::milliseconds{0}, "http://127.0.0.1:" + std::to_string(deadPort) + kPath},
      {"caller's time limit",
       [](ScriptedServer& s) {
         // The headers come after 3000 ms, while the caller allows only 300 ms, so the deadline
         // always ends the fetch first.
         s.Route(kPath, ScriptedResponse{.body = kGoodDocument,
                                         .headerDelay = std::chrono::milliseconds(3000)});
       },
       [](const std::string& url) { return "fetch " + url + " failed (timeout)"; },
       std::chrono::milliseconds{300}},
      {"address does not parse", [](ScriptedServer&) {},
       [](const std::string&) { return "config: fetch failed (network)"; },
       std::chrono::milliseconds{0}, "http://127.0.0.1:80%zz/launcher_config.json"},
  };
  // All cases run first with no cache, then again with a valid seeded cache.
  for (bool cached : {false, true}) {
    for (const auto& tc : cases) {
      SCOPED_TRACE(std::string(tc.name) + (cached ? " (cached)" : " (no cache)"));
      // Each case starts from an empty cache folder, so nothing left by an earlier case is served.
      std::filesystem::remove_all(CacheDir());
      if (cached) SeedCache(kGoodDocument, "\"v1\"");
      // A server made for each case, so routes from one case cannot answer another.
      ScriptedServer server;
      tc.script(server);
      const std::string url = tc.url.empty() ? server.URL(kPath) : tc.url;

      auto ctx = Context::Background();
      // A no-op, so the cancel call below is the same whether or not a timeout context was made.
      CancelFunc cancel = [] {};
      if (tc.ctxTimeout.count() > 0)
        std::tie(ctx, cancel) = Context::WithTimeout(ctx, tc.ctxTimeout);
      auto result = MakeFetcher(url).Fetch(ctx);
      // Releases the timeout context once the fetch has returned.
      cancel();

      EXPECT_TRUE(result.err.has_value());
      if (tc.prefix) {
        EXPECT_TRUE(result.status.Err.starts_with(tc.wantErr(url))) << result.status.Err;
      } else {
        EXPECT_EQ(result.status.Err, tc.wantErr(url));
      }
      // No failure sets a fetch time.
      EXPECT_EQ(result.status.FetchedAt, "");
      if (cached) {
        ASSERT_TRUE(result.document.has_value());
        EXPECT_EQ(*result.document, kGoodDocument);
        EXPECT_EQ(result.status.Source, "cache");
        EXPECT_EQ(result.status.CachedAt, kSeedTimeText);
        EXPECT_EQ(result.status.Message, kSeedMessage);
        EXPECT_EQ(ReadCache(kCacheDocumentName), kGoodDocument);
        // A failure leaves both the cached document and its tag untouched.
        EXPECT_EQ(ReadCache(kCacheETagName), "\"v1\"");
      } else {
        EXPECT_FALSE(result.document.has_value());
        EXPECT_EQ(result.status.Source, "default");
        EXPECT_EQ(result.status.CachedAt, "");
        EXPECT_EQ(result.status.Message, "");
        // A failure with no cache must not create a document file.
        EXPECT_FALSE(CacheExists(kCacheDocumentName));
      }
    }
  }
}

TEST_F(FetchHTTPTest, ErrorsKeepTheirIdentity) {
  // One byte over the limit.
  server_.Route(kPath, ScriptedResponse{.body = PatternBody(1048577)});
  auto result = MakeFetcher(server_.URL(kPath)).Fetch(Context::Background());
  ASSERT_TRUE(result.err.has_value());
  // The network error stays identifiable through the config error that wraps it.
  EXPECT_TRUE(Is(*result.err, net::ErrBodyTooLarge));

  auto refused = MakeFetcher("http://127.0.0.1:" + std::to_string(closedPort()) + kPath)
                     .Fetch(Context::Background());
  ASSERT_TRUE(refused.err.has_value());
  EXPECT_TRUE(Is(*refused.err, net::ErrConnectionRefused)) << refused.err->Text();
}

TEST_F(FetchHTTPTest, UnsupportedScheme) {
  // Any other scheme demands a signature, so an unsigned cache does not help.
  SeedCache(kGoodDocument);
  auto result = MakeFetcher("ftp://127.0.0.1/launcher_config.json").Fetch(Context::Background());
  EXPECT_FALSE(result.document.has_value());
  // No cache time or message is set, since the unsigned cache was refused.
  EXPECT_EQ(result.status,
            (Status{.Source = "default", .Err = "config: unsupported URL scheme \"ftp\""}));
}

TEST_F(FetchHTTPTest, BodyOfExactlyTheLimitIsAccepted) {
  // Exactly the limit, which must be accepted.
  const std::string doc = paddedDocument(1048576);
  server_.Route(kPath, ScriptedResponse{.body = doc});
  auto result = MakeFetcher(server_.URL(kPath)).Fetch(Context::Background());
  EXPECT_EQ(result.status.Source, "remote") << result.status.Err;
  EXPECT_EQ(ReadCache(kCacheDocumentName), doc);
}

TEST_F(FetchHTTPTest, FailedValidationNeverReplacesTheCache) {
  SeedCache(kGoodDocument);
  server_.Route(kPath, ScriptedResponse{.body = kInvalidDocument, .etag = "\"bad\""});
  auto result = MakeFetcher(server_.URL(kPath)).Fetch(Context::Background());
  EXPECT_EQ(result.status.Source, "cache");
  EXPECT_EQ(result.status.Err,
            "config: live.manifestUrl: live and test manifest URLs must be https");
  EXPECT_EQ(ReadCache(kCacheDocumentName), kGoodDocument);
  // The tag of the rejected response is not stored either.
  EXPECT_FALSE(CacheExists(kCacheETagName));
}

TEST_F(FetchHTTPTest, NotModifiedWithoutValidCacheRetriesOnceWithoutTag) {
  // A tag is stored but the document is gone, or present but invalid.
  for (const char* leftover : {"", "not json"}) {
    SCOPED_TRACE(std::string("leftover document: ") + leftover);
    std::filesystem::remove_all(CacheDir());
    server_.ClearRequests();
    // An empty leftover stands for "no document": only the tag file is written, because SeedCache
    // always writes a document.
    if (*leftover != '\0') {
      SeedCache(leftover, "\"stale\"");
    } else {
      dir_.Write("TheGildedHerald/launcher_config.remote.etag", "\"stale\"");
    }
    // Answers a conditional request with 304 and a plain one with the full document and a new tag.
    server_.Route(kPath, [](const RecordedRequest& r) {
      if (r.HasHeader("If-None-Match")) return ScriptedResponse{.status = 304};
      return ScriptedResponse{.body = kGoodDocument, .etag = "\"fresh\""};
    });
    auto result = MakeFetcher(server_.URL(kPath)).Fetch(Context::Background());

    auto requests = server_.Requests(kPath);
    // A 304 with no valid cache to serve leads to exactly one retry without the tag.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Header("If-None-Match"), "\"stale\"");
    EXPECT_FALSE(requests[1].HasHeader("If-None-Match"));
    EXPECT_EQ(result.status.Source, "remote");
    EXPECT_FALSE(result.err.has_value());
    EXPECT_EQ(ReadCache(kCacheDocumentName), kGoodDocument);
    EXPECT_EQ(ReadCache(kCacheETagName), "\"fresh\"");
  }
}

TEST_F(FetchHTTPTest, SecondNotModifiedEndsTheRetry) {
  // Only a tag is stored; there is no document.
  dir_.Write("TheGildedHerald/launcher_config.remote.etag", "\"stale\"");
  // Every request gets 304, including the retry without a tag.
  server_.Route(kPath, ScriptedResponse{.status = 304});
  auto result = MakeFetcher(server_.URL(kPath)).Fetch(Context::Background());

  // The retry happens once; the second 304 ends the fetch instead of looping.
  EXPECT_EQ(server_.RequestCount(kPath), 2u);
  EXPECT_FALSE(result.document.has_value());
  ASSERT_TRUE(result.err.has_value());
  EXPECT_TRUE(Is(*result.err, ErrNotModified));
  EXPECT_EQ(result.status, (Status{.Source = "default", .Err = "config: not modified"}));
  // The stale tag is removed after the second 304.
  EXPECT_FALSE(CacheExists(kCacheETagName));
}

TEST_F(FetchHTTPTest, RedirectsTwoFollowedThreeRefused) {
  server_.Route(kPath, ScriptedResponse{.body = kGoodDocument});
  // Paths: /r0 redirects to /r1, /r1 to /r2, and /r2 to the document, so /r1 takes two hops and
  // /r0 three.
  server_.Route("/r1", ScriptedResponse{.status = 302, .location = "/r2"});
  server_.Route("/r2", ScriptedResponse{.status = 307, .location = kPath});
  // An absolute Location here and relative ones above, so both forms are followed.
  server_.Route("/r0", ScriptedResponse{.status = 301, .location = server_.URL("/r1")});

  auto two = MakeFetcher(server_.URL("/r1")).Fetch(Context::Background());
  EXPECT_EQ(two.status.Source, "remote") << two.status.Err;
  // Two hops are allowed and reach the document once.
  EXPECT_EQ(server_.RequestCount(kPath), 1u);

  std::filesystem::remove_all(CacheDir());
  auto three = MakeFetcher(server_.URL("/r0")).Fetch(Context::Background());
  EXPECT_EQ(three.status.Source, "default");
  EXPECT_EQ(three.status.Err, "fetch " + server_.URL("/r0") + " failed (network)");
  ASSERT_TRUE(three.err.has_value());
  EXPECT_TRUE(Is(*three.err, ErrTooManyRedirects));
  EXPECT_EQ(server_.RequestCount(kPath), 1u);  // the third hop never happened
}

TEST_F(FetchHTTPTest, RedirectToAnotherSchemeIsRefused) {
  // A redirect from http to a file address is refused before anything is read.
  server_.Route(kPath, ScriptedResponse{.status = 302, .location = "file:///etc/passwd"});
  auto result = MakeFetcher(server_.URL(kPath)).Fetch(Context::Background());
  ASSERT_TRUE(result.err.has_value());
  EXPECT_TRUE(Is(*result.err, ErrRedirectScheme)) << result.err->Text();
  // The status shows only a generic network failure, while the error keeps its identity.
  EXPECT_EQ(result.status.Err, "fetch " + server_.URL(kPath) + " failed (network)");
}

TEST_F(FetchHTTPTest, RedactedAddressInStatus) {
  // The address carries a user name, a password and a query.
  const std::string url = "http://ann:pw@127.0.0.1:" + std::to_string(server_.Port()) +
                          "/launcher_config.json?token=secret";
  server_.Route(kPath, ScriptedResponse{.status = 503});
  auto result = MakeFetcher(url).Fetch(Context::Background());
  ASSERT_TRUE(result.err.has_value());
  // The error text shows the address with no user part and no query.
  EXPECT_EQ(result.err->Text(), "config: unexpected status 503 from " + server_.URL(kPath));
}

TEST_F(FetchHTTPTest, CacheOnly) {
  auto fetcher = MakeFetcher(server_.URL(kPath));
  fetcher.CacheOnly = true;

  auto none = fetcher.Fetch(Context::Background());
  EXPECT_FALSE(none.document.has_value());
  // A cache-only fetch with no cache leaves every status field empty.
  EXPECT_EQ(none.status, Status{});
  ASSERT_TRUE(none.err.has_value());
  EXPECT_EQ(none.err->Text(), "config: no cached remote configuration");

  // An invalid cache is no cache.
  SeedCache(kInvalidDocument);
  EXPECT_FALSE(fetcher.Fetch(Context::Background()).document.has_value());

  SeedCache(kGoodDocument);
  auto cached = fetcher.Fetch(Context::Background());
  ASSERT_TRUE(cached.document.has_value());
  EXPECT_EQ(*cached.document, kGoodDocument);
  EXPECT_FALSE(cached.err.has_value());
  EXPECT_EQ(cached.status,
            (Status{.Source = "cache", .CachedAt = kSeedTimeText, .Message = kSeedMessage}));
  // A cache-only fetcher sends no request at all.
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(FetchHTTPTest, OverrideWithUnsupportedSchemeUsesConfiguredAddress) {
  // The ftp override is ignored with a note, and the configured address is fetched instead.
  ScopedEnv env(kConfigURLEnv, "ftp://files.example/launcher_config.json");
  server_.Route(kPath, ScriptedResponse{.body = kGoodDocument});
  auto result = MakeFetcher(server_.URL(kPath)).Fetch(Context::Background());
  EXPECT_EQ(server_.RequestCount(kPath), 1u);
  EXPECT_EQ(result.status.Source, "remote");
  EXPECT_EQ(result.status.Message,
            "HERALD_CONFIG_URL ignored: scheme \"ftp\" must be http(s) or file://");

  // On a failure without cache the note stays; with a cache it is replaced.
  ScopedEnv invalid(kConfigURLEnv, "http://[::1");
  std::filesystem::remove_all(CacheDir());
  server_.Route(kPath, ScriptedResponse{.status = 500});
  auto failed = MakeFetcher(server_.URL(kPath)).Fetch(Context::Background());
  // With no cache, the note about the ignored override stays beside the failure.
  EXPECT_EQ(failed.status, (Status{.Source = "default",
                                   .Message = "HERALD_CONFIG_URL ignored: invalid URL",
                                   .Err = "config fetch failed"}));
}

TEST_F(FetchHTTPTest, OverrideWithLoopbackHTTPIsTaken) {
  server_.Route("/dev.json", ScriptedResponse{.body = kGoodDocument});
  // A loopback http override is used in place of the configured https address.
  ScopedEnv env(kConfigURLEnv, server_.URL("/dev.json").c_str());
  auto result =
      MakeFetcher("https://unused.example/launcher_config.json").Fetch(Context::Background());
  EXPECT_EQ(result.status.Source, "remote") << result.status.Err;
  EXPECT_EQ(result.status.Message, "");
  EXPECT_EQ(server_.RequestCount("/dev.json"), 1u);
  // No signature file is asked for, so this override does not demand a signature.
  EXPECT_EQ(server_.RequestCount("/dev.json.sig"), 0u);
}

TEST_F(FetchHTTPTest, WithoutCacheFolderNothingIsKept) {
  server_.Route(kPath, ScriptedResponse{.body = kGoodDocument, .etag = "\"v1\""});
  Fetcher fetcher = MakeFetcher(server_.URL(kPath));
  // An empty cache folder turns caching off.
  fetcher.CacheDir.clear();
  auto result = fetcher.Fetch(Context::Background());
  EXPECT_EQ(result.status.Source, "remote") << result.status.Err;
  EXPECT_FALSE(std::filesystem::exists(kCacheDocumentName));
  EXPECT_FALSE(std::filesystem::exists(kCacheETagName));
  // With no cache there is no stored tag to send.
  EXPECT_FALSE(server_.Requests(kPath)[0].HasHeader("If-None-Match"));
}

TEST_F(FetchHTTPTest, HelpersReadAndDeleteTheCache) {
  auto fetcher = MakeFetcher(server_.URL(kPath));
  // No tag file gives no tag.
  EXPECT_FALSE(fetcher.readETag().has_value());
  // A tag file of only blanks and newlines counts as no tag.
  dir_.Write("TheGildedHerald/launcher_config.remote.etag", " \n ");
  EXPECT_FALSE(fetcher.readETag().has_value());
  dir_.Write("TheGildedHerald/launcher_config.remote.etag", " \"t\"\n");
  // Blanks and the newline around the tag are trimmed.
  EXPECT_EQ(fetcher.readETag(), "\"t\"");

  std::string sig = "c2ln";
  SeedCache(kGoodDocument, "\"t\"", &sig);
  // A file in the cache folder that is not part of the cache.
  dir_.Write("TheGildedHerald/keep.txt", "x");
  // Deletes the document, its tag and its signature, and nothing else in the folder.
  fetcher.deleteStaleCache();
  EXPECT_FALSE(CacheExists(kCacheDocumentName));
  EXPECT_FALSE(CacheExists(kCacheETagName));
  EXPECT_FALSE(CacheExists(kCacheSignatureName));
  EXPECT_TRUE(CacheExists("keep.txt"));
  fetcher.deleteStaleCache();  // nothing left: still fine
}

}  // namespace
}  // namespace herald::config::testing

namespace herald::config::testing {
namespace {

// Answers every request with a redirect to `target`, as a local development
// server gone wrong (or a hostile one) would, without any traffic: the
// request's own redirect policy decides, as the real clients do.
class RedirectingClient final : public net::HttpClient {
 public:
  explicit RedirectingClient(std::string target) : target_(std::move(target)) {}
  Result<net::Response> Get(const Context&, const net::Request& request) override {
    // A request without a redirect policy ends with an error rather than following.
    if (!request.redirectPolicy) return Error("no redirect policy");
    // Asks the request's own policy about one hop to the target; HERALD_TRY returns the policy's
    // error when it refuses.
    HERALD_TRY(request.redirectPolicy(1, request.url, target_));
    // Reached only if the policy allowed the redirect.
    return Error("the redirect to " + target_ + " was followed");
  }

 private:
  std::string target_;
};

TEST_F(FetcherTest, LocalAddressNeverRedirectsToAnUnsignedRemoteDocument) {
  Fetcher fetcher = MakeFetcher("http://127.0.0.1:8080/launcher_config.json");
  // Every request is answered with a redirect from the local http address to a plain http address
  // elsewhere.
  fetcher.Client =
      std::make_shared<RedirectingClient>("http://foreign.example/launcher_config.json");
  auto result = fetcher.Fetch(Context::Background());
  ASSERT_TRUE(result.err.has_value());
  // The redirect is refused because it leads to a document that would need a signature.
  EXPECT_TRUE(Is(*result.err, signing::ErrRedirectNeedsSignature)) << result.err->Text();
  EXPECT_FALSE(result.document.has_value());
  EXPECT_FALSE(CacheExists("launcher_config.remote.json")) << "nothing unsigned is cached";
}

}  // namespace
}  // namespace herald::config::testing
