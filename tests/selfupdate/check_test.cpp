/*
 * Tests Check, which fetches the release metadata document, verifies it, and compares the
 * published version with the running one. LoopbackCheck points the override variable at a loopback
 * ScriptedServer, where plain HTTP is allowed and no signature is fetched. SignedCheck uses a TLS
 * server and a TestSigner, so the detached ".sig" document is required. The cases cover version
 * ordering, the result's JSON form, the 64 KiB limits, redirects, address rules, and the sentinel
 * kind that wraps each failure.
 */
#include "selfupdate/check.h"

#include <gtest/gtest.h>

#include "selfupdate/addresses.h"
#include "selfupdate/errors.h"
#include "selfupdate/internal.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"
#include "support/test_signer.h"
#include "support/tls_server.h"

namespace herald::selfupdate {
namespace {

using testing::ScopedEnv;
using testing::ScriptedServer;
using testing::TestSigner;
using testing::TlsServer;

// Metadata path on the test servers; the signature is fetched from the same path plus ".sig".
constexpr const char* kPath = "/launcher_latest.json";

// A valid document for `version` whose program address is `url`; padded
// with blanks inside the object to `size` bytes when given.
std::string document(const std::string& version, const std::string& url, std::size_t size = 0) {
  Latest l;
  l.SchemaVersion = 1;
  l.Version = version;
  l.URL = url;
  l.SHA256 = std::string(64, 'b');
  l.Size = 4096;
  l.PublishedAt = "2026-03-01T12:00:00Z";
  // The notes carry a control byte that Check is expected to remove.
  l.Notes = "Faster \x1bpatching.";
  std::string text = ToJSON(l).dump();
  if (size > text.size()) text.insert(1, size - text.size(), ' ');
  return text;
}

// A loopback release server in development loopback mode: HERALD_LATEST_URL
// names its metadata document, whose program address is the loopback form.
class LoopbackCheck : public ::testing::Test {
 protected:
  // server_ is declared before env_, so it already exists when this initialiser reads its URL.
  LoopbackCheck() : env_(kLatestURLVariable, server_.URL(kPath).c_str()) {}

  std::string programURL(const std::string& version) {
    // Builds the program address from the server's host and port, the form Validate accepts in
    // loopback mode.
    return loopbackHTTPURL(ParseURL(server_.BaseURL())->host, version);
  }
  herald::Result<Result> check(const std::string& current) {
    // MetadataURL() is the configured address; in loopback mode the override takes its place.
    return Check({.URL = MetadataURL(), .Current = current}, Context::Background());
  }

  ScriptedServer server_;
  ScopedEnv env_;
};

// The rows show the ordering rules. A leading "v" is ignored, and a prerelease ranks below its
// release: 1.2.4-rc.1 is not newer than 1.2.4, but 1.2.4 is newer than 1.2.4-rc.2. A prerelease of
// a higher version still counts as newer.
TEST_F(LoopbackCheck, ComparesThePublishedVersionWithTheRunningOne) {
  struct Case {
    std::string published, current;
    bool available;
  } cases[] = {
      {"1.2.5", "1.2.4", true},   {"v1.3.0-rc.1", "v1.2.4", true},
      {"1.2.4", "v1.2.4", false}, {"1.2.4-rc.1", "1.2.4", false},
      {"1.2.3", "1.2.4", false},  {"1.2.4", "1.2.4-rc.2", true},
  };
  for (const auto& c : cases) {
    server_.Route(kPath, {.body = document(c.published, programURL(c.published))});
    auto r = check(c.current);
    ASSERT_TRUE(r) << c.published << ": " << r.error().Text();
    EXPECT_EQ(r->Available, c.available) << c.published << " vs " << c.current;
    EXPECT_EQ(r->Message, c.available ? "update available" : "launcher is up to date");
    EXPECT_EQ(r->Current, c.current);
    EXPECT_EQ(r->Latest.Version, c.published);
    // The published notes contain a control byte; the result carries them without it.
    EXPECT_EQ(r->Latest.Notes, "Faster patching.");
  }
  EXPECT_EQ(server_.RequestCount(std::string(kPath) + ".sig"), 0u)
      << "a loopback document needs no signature";
}

// Keys are read by iteration because only the iteration order shows how the result was serialised.
TEST_F(LoopbackCheck, ResultTravelsAsJSONInFieldOrder) {
  server_.Route(kPath, {.body = document("1.2.5", programURL("1.2.5"))});
  auto r = check("1.2.4");
  ASSERT_TRUE(r) << r.error().Text();
  const auto json = ToJSON(*r);
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"available", "latest", "current", "message"}));
  EXPECT_EQ(json["latest"]["version"], "1.2.5");
  EXPECT_EQ(json["current"], "1.2.4");
}

// The running version is compared after trimming blanks, so " dev\n" also disables updates.
// Result.Current still keeps the text as given, and no request reaches the server.
TEST_F(LoopbackCheck, DevelopmentBuildFetchesNothing) {
  for (const char* current : {"dev", " dev\n"}) {
    auto r = check(current);
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_FALSE(r->Available);
    EXPECT_EQ(r->Message, "development build; updates disabled");
    EXPECT_EQ(r->Current, current);
  }
  EXPECT_TRUE(server_.Requests().empty());
}

// The limit is 65536 bytes inclusive: a document of exactly that size is accepted, and one byte
// more is a verification error.
TEST_F(LoopbackCheck, ReadsExactly64KiBAndRefusesOneByteMore) {
  server_.Route(kPath, {.body = document("1.2.5", programURL("1.2.5"), 65536)});
  auto r = check("1.2.4");
  EXPECT_TRUE(r) << r.error().Text();

  server_.Route(kPath, {.body = document("1.2.5", programURL("1.2.5"), 65537)});
  r = check("1.2.4");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "selfupdate: verification failed: latest metadata exceeds 64 KiB");
  EXPECT_TRUE(Is(r.error(), ErrVerification));
}

// A connection dropped after 10 bytes counts as a network failure, not a parse failure. An invalid
// running version is a verification error with the version parser's message nested inside.
TEST_F(LoopbackCheck, EveryFailureWrapsItsKind) {
  const std::string good = document("1.2.5", programURL("1.2.5"));
  struct Case {
    const char* name;
    testing::ScriptedResponse response;
    std::string current;
    const Sentinel* kind;
    std::string text;
  } cases[] = {
      {"status",
       {.status = 500, .body = good},
       "1.2.4",
       &ErrNetwork,
       "selfupdate: network failed: latest metadata returned status 500"},
      {"dropped body",
       {.body = good, .dropAfter = 10},
       "1.2.4",
       &ErrNetwork,
       "selfupdate: network failed: could not read latest metadata"},
      {"not JSON",
       {.body = "{"},
       "1.2.4",
       &ErrVerification,
       "selfupdate: verification failed: invalid latest metadata"},
      {"wrong member type",
       {.body = R"({"size":"big"})"},
       "1.2.4",
       &ErrVerification,
       "selfupdate: verification failed: invalid latest metadata"},
      {"validation",
       {.body = R"({"schemaVersion":2})"},
       "1.2.4",
       &ErrVerification,
       "selfupdate: verification failed: unsupported schemaVersion"},
      {"current version",
       {.body = good},
       "banana",
       &ErrVerification,
       "selfupdate: verification failed: current version: version: invalid format \"banana\""},
  };
  for (const auto& c : cases) {
    server_.Route(kPath, c.response);
    auto r = check(c.current);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Text(), c.text) << c.name;
    EXPECT_TRUE(Is(r.error(), *c.kind)) << c.name;
  }
}

// Starting at /two takes two redirects (/two to /one to /doc) and succeeds. Starting at /three
// needs a third and fails, as does a redirect to a non-HTTP scheme. Both failures carry ErrNetwork
// and ErrUnsafeRedirect.
TEST_F(LoopbackCheck, FollowsTwoRedirectsButNotAThird) {
  server_.Route("/doc", {.body = document("1.2.5", programURL("1.2.5"))});
  server_.Route("/two", {.status = 302, .location = "/one"});
  server_.Route("/one", {.status = 302, .location = "/doc"});
  server_.Route("/three", {.status = 302, .location = "/two"});
  server_.Route("/ftp", {.status = 302, .location = "ftp://127.0.0.1/doc"});
  {
    // Each scoped override is undone at the end of its block, so the next start address applies
    // cleanly.
    ScopedEnv env(kLatestURLVariable, server_.URL("/two").c_str());
    auto r = check("1.2.4");
    EXPECT_TRUE(r) << r.error().Text();
  }
  for (const char* start : {"/three", "/ftp"}) {
    ScopedEnv env(kLatestURLVariable, server_.URL(start).c_str());
    auto r = check("1.2.4");
    ASSERT_FALSE(r) << start;
    EXPECT_EQ(r.error().Text(), "selfupdate: network failed: latest metadata request failed");
    EXPECT_TRUE(Is(r.error(), ErrNetwork));
    EXPECT_TRUE(Is(r.error(), ErrUnsafeRedirect)) << start;
  }
}

// The configured address is checked before anything is fetched.
TEST(Check, AddressRules) {
  ScriptedServer server;
  server.Route(kPath, {.body = document("1.2.5", pinnedHTTPSURL("1.2.5"))});
  const Context ctx = Context::Background();
  {
    // A blank configured address ignores even a valid override.
    ScopedEnv env(kLatestURLVariable, server.URL(kPath).c_str());
    auto r = Check({.URL = "  ", .Current = "1.2.4"}, ctx);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "selfupdate: not configured");
    EXPECT_TRUE(Is(r.error(), ErrNotConfigured));
  }
  // This override is plain HTTP on a non-loopback host, so it neither enables loopback mode nor
  // replaces the configured address.
  ScopedEnv env(kLatestURLVariable, "http://mirror.example/launcher_latest.json");
  // Addresses without HTTPS, or without a host, are refused for a release and for "dev" alike, so
  // the address check comes before the development-build shortcut.
  for (const char* configured :
       {"ftp://patch.example/l.json", "http://patch.example/l.json", "https:///l.json"}) {
    for (const char* current : {"1.2.4", "dev"}) {
      auto r = Check({.URL = configured, .Current = current}, ctx);
      ASSERT_FALSE(r) << configured;
      EXPECT_EQ(r.error().Text(),
                "selfupdate: network failed: latest URL must use HTTPS (or loopback HTTP)");
    }
  }
  // The non-loopback http override is ignored: the configured loopback
  // address is used, and outside loopback mode only the pinned address holds.
  auto r = Check({.URL = server.URL(kPath), .Current = "1.2.4"}, ctx);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_TRUE(r->Available);
  // Exactly one request to this server shows that the configured address was used, not the
  // override.
  EXPECT_EQ(server.RequestCount(kPath), 1u);
}

TEST(Check, RefusedConnectionIsANetworkFailure) {
  ScopedEnv noOverride(kLatestURLVariable, nullptr);
  std::string url;
  {
    // The server is destroyed at the end of the block, leaving an address with no listener.
    ScriptedServer closed;
    url = closed.URL(kPath);
  }
  auto r = Check({.URL = url, .Current = "1.2.4"}, Context::Background());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "selfupdate: network failed: latest metadata request failed");
  // UserMessage turns a network failure into this connection hint.
  EXPECT_EQ(UserMessage(&r.error()),
            "Update download failed. Check your connection and try again.");
}

// An HTTPS document needs its detached signature.
class SignedCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without TLS support the whole fixture is skipped before any server is made.
    if (const char* why = TlsServer::UnavailableReason()) GTEST_SKIP() << why;
    server_ = std::make_unique<TlsServer>();
  }
  herald::Result<Result> check() {
    // The server's own CA file lets the TLS connection verify its test certificate.
    return Check({.URL = server_->URL(kPath), .Current = "1.2.4", .CAFile = server_->CAFile()},
                 Context::Background());
  }

  // Clears the override so the configured HTTPS address is used.
  ScopedEnv noOverride_{kLatestURLVariable, nullptr};
  TestSigner signer_;
  std::unique_ptr<TlsServer> server_;
  const std::string doc_ = document("1.2.5", pinnedHTTPSURL("1.2.5"));
};

TEST_F(SignedCheck, AcceptsADocumentWithItsSignature) {
  server_->Route(kPath, {.body = doc_});
  server_->Route(std::string(kPath) + ".sig", {.body = signer_.Sign(doc_)});
  auto r = check();
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_TRUE(r->Available);

  // An https override is used in place of the configured address.
  ScopedEnv env(kLatestURLVariable, server_->URL(kPath).c_str());
  // This check goes through an HTTPS override; the request count of 2 shows that both checks
  // fetched from this server.
  r = Check({.URL = MetadataURL(), .Current = "1.2.4", .CAFile = server_->CAFile()},
            Context::Background());
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(server_->RequestCount(kPath), 2u);
}

// The wrong case signs the document with one blank appended, so the signature is well formed but
// does not match.
TEST_F(SignedCheck, RefusesAMissingWrongOrOversizedSignature) {
  server_->Route(kPath, {.body = doc_});
  const std::string sigPath = std::string(kPath) + ".sig";
  struct Case {
    const char* name;
    testing::ScriptedResponse sig;
    std::string detail;  // "" when only the kind is checked
  } cases[] = {
      {"missing", {.status = 404}, "signature returned status 404"},
      {"wrong", {.body = signer_.Sign(doc_ + " ")}, ""},
      {"oversized", {.body = std::string(65537, 'A')}, "signature exceeds 64 KiB"},
  };
  for (const auto& c : cases) {
    server_->Route(sigPath, c.sig);
    auto r = check();
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(Is(r.error(), ErrSignature)) << c.name;
    if (!c.detail.empty()) {
      EXPECT_EQ(r.error().Text(),
                "selfupdate: verification failed: signature check failed: " + c.detail);
    }
    // Every signature failure shows the same user message, whatever its detail.
    EXPECT_EQ(UserMessage(&r.error()),
              "The update information failed its signature check, so it was ignored.");
  }
}

}  // namespace
}  // namespace herald::selfupdate
