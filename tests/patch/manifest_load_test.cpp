/*
 * Drives Engine::LoadManifestDocument end to end against scripted loopback HTTP servers, a TLS
 * server and temporary files. It checks the loaded document and signature, and the player
 * sentence, redacted detail and unreachable flag carried by each failure. Every test gets a fresh
 * Engine through the fixture. TLS tests point engine.CAFile at their server's certificate before
 * any load. Tests that change the release keys rely on the fixture destructor to put them back.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "patch/engine.h"
#include "patch/patch.h"
#include "signing/signing.h"
#include "support/release_builder.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"
#include "support/test_signer.h"
#include "support/tls_server.h"

namespace herald::patch {
namespace {

using herald::testing::Release;
using herald::testing::ScriptedServer;
using herald::testing::TempDir;
using herald::testing::TestSigner;
using herald::testing::TlsServer;

// Mismatched bytes, a missing .sig and an unparsable body signed over other bytes all end in this
// one sentence.
const std::string kSignatureSentence =
    "The patch manifest failed its signature check, so the launcher refused it.";

class ManifestLoadTest : public ::testing::Test {
 protected:
  // Runs after every test, including one stopped by a failed ASSERT after
  // SetReleaseKeysForTesting({}), so an empty key set never reaches the next test.
  ~ManifestLoadTest() override { signing::ResetReleaseKeysForTesting(); }

  // The env argument is the environment the manifest must declare, and the key whose display name
  // appears in the unreachable sentence.
  Result<ManifestDocument> load(std::string_view source, std::string_view env = "live") {
    return engine.LoadManifestDocument(Context::Background(), source, env);
  }

  Engine engine;
};

// Over plain loopback HTTP no .sig is requested and Signature stays empty. Document must equal a
// fresh rendering of the same release with the same files URL, so the bytes are kept exactly as
// served.
TEST_F(ManifestLoadTest, LoopbackHttpNeedsNoSignatureAndKeepsTheBytes) {
  ScriptedServer server;
  const std::string url = Release::WithMandatory().Serve(server);
  auto doc = load(url);
  ASSERT_TRUE(doc) << doc.error().Text();
  EXPECT_EQ(doc->Manifest.Files.size(), 5u);
  EXPECT_FALSE(doc->Signature);
  EXPECT_EQ(server.RequestCount("/live/manifest.json.sig"), 0u);
  EXPECT_EQ(doc->Document, Release::WithMandatory().Document(server.URL("/live/files/")));
}

TEST_F(ManifestLoadTest, FailuresBecomeThePlayersSentence) {
  ScriptedServer server;
  server.Route("/503", {.status = 503});
  server.Route("/404", {.status = 404});
  server.Route("/junk", {.body = "{not json"});
  server.Route("/test-env", {.body = Release::WithMandatory().Document(server.URL("/f/"))});
  // The server is destroyed when the lambda returns, leaving a URL whose port no longer listens;
  // both cases using it expect the unreachable sentence.
  const std::string refused = [] {
    ScriptedServer gone;
    return gone.URL("/manifest.json");
  }();
  struct Case {
    std::string source;
    std::string env;
    std::string sentence;
    bool unreachable;
  };
  const std::vector<Case> cases = {
      {server.URL("/503"), "live", "The patch server returned an error (503).", true},
      {server.URL("/404"), "live", "The patch server returned an error (404).", false},
      {refused, "live", "Cannot reach the patch server for Live. Check your connection and retry.",
       true},
      {refused, "test", "Cannot reach the patch server for Test. Check your connection and retry.",
       true},
      {"  ", "live", "The patch manifest is invalid: manifest source must not be empty", false},
      {"file://", "live", "The patch manifest is invalid: file URL path must not be empty", false},
      {"HTTPS://example.invalid/m.json", "live",
       "The patch manifest is invalid: manifest source must be http(s), file://, or an absolute "
       "local path",
       false},
      {"FILE:///C:/m.json", "live",
       "The patch manifest is invalid: manifest source must be http(s), file://, or an absolute "
       "local path",
       false},
      {server.URL("/test-env"), "test",
       "The patch manifest is invalid: manifest: environment does not match expected", false},
  };
  for (const Case& c : cases) {
    auto doc = load(c.source, c.env);
    ASSERT_FALSE(doc) << c.source;
    EXPECT_TRUE(Is(doc.error(), ErrManifestLoadFailed));
    EXPECT_EQ(UserMessage(doc.error()), c.sentence) << c.source;
    EXPECT_EQ(ServerUnreachable(doc.error()), c.unreachable) << c.source;
  }
}

// The unknown "surprise" field fails in the parser, whose text follows the "manifest: " prefix. A
// loopback URL has nothing to redact, so the detail is the URL as given.
TEST_F(ManifestLoadTest, AnInvalidDocumentIsNamedByTheParser) {
  ScriptedServer server;
  server.Route("/junk", {.body = "{\"schemaVersion\": 1, \"surprise\": true}"});
  auto doc = load(server.URL("/junk"));
  ASSERT_FALSE(doc);
  EXPECT_TRUE(UserMessage(doc.error()).starts_with("The patch manifest is invalid: manifest: "))
      << UserMessage(doc.error());
  EXPECT_EQ(Detail(doc.error()), server.URL("/junk"));
}

TEST_F(ManifestLoadTest, LocalFilesAreReadAndOversizedOnesRefused) {
  TempDir dir;
  const auto file =
      dir.Write("manifest.json", Release::WithMandatory().Document("http://127.0.0.1/f/"));
  auto byPath = load(file.string());
  ASSERT_TRUE(byPath) << byPath.error().Text();
  auto byURL = load("file://" + file.generic_string());
  ASSERT_TRUE(byURL) << byURL.error().Text();

  const auto huge = dir / "huge.json";
  { std::ofstream(huge) << "{"; }
  // Only the size matters: the one-byte file is extended to one byte past kMaxManifestBytes. The
  // expected sentence names 64 MiB as that limit.
  std::filesystem::resize_file(huge, kMaxManifestBytes + 1);
  auto tooBig = load(huge.string());
  ASSERT_FALSE(tooBig);
  EXPECT_EQ(UserMessage(tooBig.error()),
            "The patch manifest is invalid: manifest: document larger than 64 MiB");
}

TEST_F(ManifestLoadTest, SignedSourcesAreCheckedBeforeParsing) {
  if (const char* why = TlsServer::UnavailableReason()) GTEST_SKIP() << why;
  TestSigner signer;
  TlsServer server;
  engine.CAFile = server.CAFile();
  const std::string doc = Release::WithMandatory().Document(server.URL("/files/"));
  server.Route("/good.json", {.body = doc});
  server.Route("/good.json.sig", {.body = signer.Sign(doc)});
  server.Route("/bad.json", {.body = doc});
  server.Route("/bad.json.sig", {.body = signer.Sign(doc + " ")});
  server.Route("/unsigned.json", {.body = doc});
  server.Route("/sig500.json", {.body = doc});
  server.Route("/sig500.json.sig", {.status = 500});
  server.Route("/garbage.json", {.body = "not even json"});
  server.Route("/garbage.json.sig", {.body = signer.Sign("something else")});

  auto good = load(server.URL("/good.json"));
  ASSERT_TRUE(good) << good.error().Text();
  EXPECT_EQ(*good->Signature, signer.Sign(doc));

  for (const char* path : {"/bad.json", "/unsigned.json", "/garbage.json"}) {
    // The appended query token must not appear in the detail, since sources are redacted of their
    // query.
    auto refused = load(server.URL(path) + "?token=secret");
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(UserMessage(refused.error()), kSignatureSentence) << path;
    EXPECT_FALSE(ServerUnreachable(refused.error()));
    EXPECT_EQ(Detail(refused.error()).find("secret"), std::string::npos);
  }
  // A 500 on the .sig fetch reads as a server error with its status, not as a signature failure.
  auto sig500 = load(server.URL("/sig500.json"));
  ASSERT_FALSE(sig500);
  EXPECT_EQ(UserMessage(sig500.error()), "The patch server returned an error (500).");

  // The bytes at hand are checked the same way (the offline copy).
  EXPECT_TRUE(ManifestFromDocument(doc, signer.Sign(doc), server.URL("/x.json"), "live"));
  // A single added newline is refused, so the signature covers the exact bytes.
  auto tampered = ManifestFromDocument(doc + "\n", signer.Sign(doc), server.URL("/x.json"), "live");
  ASSERT_FALSE(tampered);
  EXPECT_EQ(UserMessage(tampered.error()), kSignatureSentence);

  // A build without keys refuses every remote manifest, signed or not, and
  // says why even when the signature could not have been fetched.
  signing::SetReleaseKeysForTesting({});
  // With no keys, sig500 gets the no-keys sentence instead of its 500 sentence.
  for (const char* path : {"/good.json", "/sig500.json"}) {
    auto refused = load(server.URL(path));
    ASSERT_FALSE(refused) << path;
    EXPECT_NE(UserMessage(refused.error()).find("has no release keys"), std::string::npos)
        << UserMessage(refused.error());
  }
  signing::ResetReleaseKeysForTesting();
}

// An https source redirecting to plain http is refused before the http server is ever asked
// (RequestCount 0). The failure is an invalid-manifest sentence that begins with the redirect
// rule.
TEST_F(ManifestLoadTest, RedirectsFollowTheDocumentRules) {
  if (const char* why = TlsServer::UnavailableReason()) GTEST_SKIP() << why;
  TlsServer secure;
  ScriptedServer plain;
  engine.CAFile = secure.CAFile();
  secure.Route("/down.json", {.status = 302, .location = plain.URL("/m.json")});
  plain.Route("/m.json", {.body = Release::WithMandatory().Document(plain.URL("/f/"))});
  auto down = load(secure.URL("/down.json"));
  ASSERT_FALSE(down);
  EXPECT_EQ(plain.RequestCount("/m.json"), 0u);
  EXPECT_TRUE(UserMessage(down.error())
                  .starts_with("The patch manifest is invalid: manifest: "
                               "redirect from https"))
      << UserMessage(down.error());
}

}  // namespace
}  // namespace herald::patch
