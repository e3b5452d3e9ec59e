// The https-only rules against the TLS test server: a signature is required,
// every signature failure falls back, and https never redirects to http.
#include <string>

#include <gtest/gtest.h>

#include "config/fetch_test_support.h"
#include "signing/signing.h"
#include "support/scripted_server.h"
#include "support/test_signer.h"
#include "support/tls_server.h"

namespace herald::config::testing {
namespace {

using herald::testing::PatternBody;
using herald::testing::RecordedRequest;
using herald::testing::ScriptedResponse;
using herald::testing::ScriptedServer;
using herald::testing::TestSigner;
using herald::testing::TlsServer;

// Tests the fetcher over https against a local TLS test server that is trusted through its own CA
// file. A remote document is accepted together with a signature fetched from the same path plus
// ".sig". Every signature failure yields ErrSignatureCheckFailed and falls back to the earlier
// cache or to defaults. Redirects from https to http are refused before the plain server is
// reached, and a build without release keys refuses remote documents. Each test routes responses
// on server_, fetches through TLSFetcher, then checks the status, the error chain, the cache files
// and the recorded requests.
constexpr const char* kTlsPath = "/launcher_config.json";
constexpr const char* kSigPath = "/launcher_config.json.sig";

class FetchTLSTest : public FetcherTest {
 protected:
  // Every test in the suite is skipped, with the reason the server gives, when the TLS server
  // cannot run on this machine.
  void SetUp() override {
    if (const char* why = TlsServer::UnavailableReason()) GTEST_SKIP() << why;
  }
  // Restores the release keys after each test. One test installs an empty key set and signers
  // install their own keys, so without this a later test would verify against the wrong keys.
  void TearDown() override { signing::ResetReleaseKeysForTesting(); }

  // Points caFile at the server's CA so the handshake succeeds.
  // UntrustedCertificateIsANetworkFailure calls MakeFetcher directly to show what happens without
  // it.
  Fetcher TLSFetcher() const {
    Fetcher f = MakeFetcher(server_.URL(kTlsPath));
    f.caFile = server_.CAFile();
    return f;
  }

  TlsServer server_;
  TestSigner signer_;
};

TEST_F(FetchTLSTest, SignedDocumentIsAcceptedAndItsSignatureCached) {
  // The trailing newline is kept so that the byte-for-byte cache comparison below shows the
  // signature is stored exactly as served.
  const std::string signature = signer_.Sign(kGoodDocument) + "\n";
  server_.Route(kTlsPath, ScriptedResponse{.body = kGoodDocument, .etag = "\"s1\""});
  server_.Route(kSigPath, ScriptedResponse{.body = signature});
  auto result = TLSFetcher().Fetch(Context::Background());

  EXPECT_EQ(result.status.Source, "remote") << result.status.Err;
  EXPECT_FALSE(result.err.has_value());
  EXPECT_EQ(ReadCache(kCacheDocumentName), kGoodDocument);
  EXPECT_EQ(ReadCache(kCacheSignatureName), signature);
  // The document was served with an ETag, yet the signature request carries no If-None-Match, so
  // the signature is fetched unconditionally.
  EXPECT_FALSE(server_.Requests(kSigPath)[0].HasHeader("If-None-Match"));
  // Masking with perms::all drops the special bits; any group or other bit left on the cached
  // signature file makes this comparison fail.
  auto perms = std::filesystem::status(CachePath(kCacheSignatureName)).permissions();
  EXPECT_EQ(perms & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // The cache it left verifies on its own.
  Fetcher offline = TLSFetcher();
  // CacheOnly limits the second fetch to what the first left on disk, so a "cache" source shows
  // that the stored document and signature verify together.
  offline.CacheOnly = true;
  EXPECT_EQ(offline.Fetch(Context::Background()).status.Source, "cache");
}

TEST_F(FetchTLSTest, SignatureFailuresFallBack) {
  // One signature response per row. When cause is set, the returned error must match that sentinel
  // in addition to ErrSignatureCheckFailed.
  struct Case {
    const char* name;
    ScriptedResponse sig;
    const Sentinel* cause;  // also wrapped, when set
  };
  // A 404 has no cause. A signature from a separate TestSigner, a non-base64 body and an empty
  // body each give ErrSignatureMismatch. 1048577 bytes, one past 1048576, gives ErrBodyTooLarge;
  // ExactLimitSignatureFileIsRead checks the other side of that boundary.
  const Case cases[] = {
      {"missing", ScriptedResponse{.status = 404}, nullptr},
      {"wrong document", ScriptedResponse{.body = TestSigner().Sign(kGoodDocument)},
       &signing::ErrSignatureMismatch},
      {"not base64", ScriptedResponse{.body = "!!!"}, &signing::ErrSignatureMismatch},
      {"empty", ScriptedResponse{.body = ""}, &signing::ErrSignatureMismatch},
      {"one byte over the limit", ScriptedResponse{.body = PatternBody(1048577)},
       &net::ErrBodyTooLarge},
  };
  // Each row runs twice. With no cache the result must be defaults and nothing is written. With a
  // cache seeded from kOtherGoodDocument and its valid signature, that document and signature must
  // come back untouched.
  for (bool cached : {false, true}) {
    for (const auto& tc : cases) {
      SCOPED_TRACE(std::string(tc.name) + (cached ? " (cached)" : " (no cache)"));
      // Reinstalling signer_ undoes the install done by the previous "wrong document" row's
      // signer, so every row verifies against signer_'s key.
      signer_.Install();  // the "wrong document" signer installed itself
      // Removing the whole cache directory keeps one row's writes from seeding the next row.
      std::filesystem::remove_all(CacheDir());
      const std::string oldSig = signer_.Sign(kOtherGoodDocument);
      if (cached) SeedCache(kOtherGoodDocument, "\"old\"", &oldSig);
      server_.Route(kTlsPath, ScriptedResponse{.body = kGoodDocument});
      server_.Route(kSigPath, tc.sig);
      auto result = TLSFetcher().Fetch(Context::Background());

      // status.Err holds only the fixed text. The full error text adds the cause after ": ".
      EXPECT_EQ(result.status.Err, "config: signature check failed");
      ASSERT_TRUE(result.err.has_value());
      EXPECT_TRUE(Is(*result.err, ErrSignatureCheckFailed));
      EXPECT_TRUE(result.err->Text().starts_with("config: signature check failed: "))
          << result.err->Text();
      if (tc.cause != nullptr) {
        EXPECT_TRUE(Is(*result.err, *tc.cause)) << result.err->Text();
      }
      // The fallback is the seeded cache, and the signature file still holds oldSig, so a failed
      // check leaves the cached signature in place.
      if (cached) {
        EXPECT_EQ(result.status.Source, "cache");
        EXPECT_EQ(result.document, kOtherGoodDocument);
        EXPECT_EQ(ReadCache(kCacheSignatureName), oldSig);
      } else {
        // Without a cache the source is "default", no document is returned, and the rejected
        // document was never written.
        EXPECT_EQ(result.status.Source, "default");
        EXPECT_FALSE(result.document.has_value());
        EXPECT_FALSE(CacheExists(kCacheDocumentName));
      }
    }
  }
}

TEST_F(FetchTLSTest, SignatureTextsForStatusAndTransport) {
  server_.Route(kTlsPath, ScriptedResponse{.body = kGoodDocument});
  // A non-200 signature status appears in the error text as "signature returned status 403".
  server_.Route(kSigPath, ScriptedResponse{.status = 403});
  auto result = TLSFetcher().Fetch(Context::Background());
  ASSERT_TRUE(result.err.has_value());
  EXPECT_EQ(result.err->Text(), "config: signature check failed: signature returned status 403");

  // A signature redirected to plain http is a refused transfer.
  ScriptedServer plain;
  plain.Route(kSigPath, ScriptedResponse{.body = signer_.Sign(kGoodDocument)});
  // The signature route answers 302 to the plain server. A zero request count on plain shows the
  // redirect is refused before any http request is sent.
  server_.Route(kSigPath, ScriptedResponse{.status = 302, .location = plain.URL(kSigPath)});
  result = TLSFetcher().Fetch(Context::Background());
  ASSERT_TRUE(result.err.has_value());
  EXPECT_EQ(result.err->Text(), "config: signature check failed: signature request failed");
  EXPECT_TRUE(Is(*result.err, ErrRedirectFromHTTPS));
  EXPECT_EQ(plain.RequestCount(kSigPath), 0u);
}

// A build without release keys (a development build) takes unsigned documents
// from this machine only: a remote one is refused with a sentence that says why
// and how to give the build a key, signed or not, before any signature is asked.
TEST_F(FetchTLSTest, BuildWithoutKeysRefusesRemoteDocuments) {
  server_.Route(kTlsPath, ScriptedResponse{.body = kGoodDocument});
  server_.Route(kSigPath, ScriptedResponse{.body = signer_.Sign(kGoodDocument)});
  // An empty key set makes this a build without release keys; TearDown restores the keys.
  signing::SetReleaseKeysForTesting({});
  auto result = TLSFetcher().Fetch(Context::Background());
  EXPECT_EQ(result.status.Source, "default");
  EXPECT_EQ(result.status.Err, signing::ErrNoReleaseKey.text);
  ASSERT_TRUE(result.err.has_value());
  EXPECT_TRUE(Is(*result.err, signing::ErrNoReleaseKey)) << result.err->Text();
  EXPECT_FALSE(CacheExists(kCacheDocumentName));
  // No signature request was made, so the refusal comes before the signature is fetched.
  EXPECT_EQ(server_.RequestCount(kSigPath), 0u);

  // The same build still reads a document served over plain http from here.
  ScriptedServer local;
  local.Route(kTlsPath, ScriptedResponse{.body = kGoodDocument});
  // This is a plain http local address with no caFile. The keyless build accepts it as "remote",
  // so the refusal above depends on the address and not only on the missing keys.
  auto fromHere = MakeFetcher(local.URL(kTlsPath)).Fetch(Context::Background());
  EXPECT_EQ(fromHere.status.Source, "remote") << fromHere.status.Err;
}

TEST_F(FetchTLSTest, ExactLimitSignatureFileIsRead) {
  // A signature file of exactly 1 MiB is read (and then fails to verify).
  server_.Route(kTlsPath, ScriptedResponse{.body = kGoodDocument});
  // Exactly 1048576 bytes is read whole. The failure is then a mismatch rather than
  // ErrBodyTooLarge, so the size limit is inclusive.
  server_.Route(kSigPath, ScriptedResponse{.body = PatternBody(1048576)});
  auto result = TLSFetcher().Fetch(Context::Background());
  ASSERT_TRUE(result.err.has_value());
  EXPECT_TRUE(Is(*result.err, signing::ErrSignatureMismatch)) << result.err->Text();
  EXPECT_FALSE(Is(*result.err, net::ErrBodyTooLarge));
}

TEST_F(FetchTLSTest, HTTPSToHTTPRedirectIsRefused) {
  ScriptedServer plain;
  plain.Route(kTlsPath, ScriptedResponse{.body = kGoodDocument});
  // The document route redirects to plain http. status.Err reports a network failure on the
  // original https address.
  server_.Route(kTlsPath, ScriptedResponse{.status = 302, .location = plain.URL(kTlsPath)});
  auto result = TLSFetcher().Fetch(Context::Background());

  EXPECT_EQ(plain.RequestCount(kTlsPath), 0u);
  EXPECT_EQ(result.status.Source, "default");
  EXPECT_EQ(result.status.Err, "fetch " + server_.URL(kTlsPath) + " failed (network)");
  ASSERT_TRUE(result.err.has_value());
  EXPECT_TRUE(Is(*result.err, ErrRedirectFromHTTPS));
}

TEST_F(FetchTLSTest, UntrustedCertificateIsANetworkFailure) {
  server_.Route(kTlsPath, ScriptedResponse{.body = kGoodDocument});
  // Without caFile the test CA is not trusted, so the handshake fails before any request reaches
  // the route. The failure is reported like any network error.
  Fetcher f = MakeFetcher(server_.URL(kTlsPath));  // no test CA
  auto result = f.Fetch(Context::Background());
  EXPECT_EQ(result.status.Source, "default");
  EXPECT_EQ(result.status.Err, "fetch " + server_.URL(kTlsPath) + " failed (network)");
  EXPECT_EQ(server_.RequestCount(kTlsPath), 0u);
}

TEST_F(FetchTLSTest, NotModifiedWithUnsignedCacheRetriesAndVerifies) {
  // The cached document's signature file is missing: no valid cache.
  SeedCache(kOtherGoodDocument, "\"stale\"");
  // The handler answers 304 only to a conditional request. The stale ETag therefore draws a 304,
  // and a retry without it gets the full document.
  server_.Route(kTlsPath, [](const RecordedRequest& r) {
    if (r.HasHeader("If-None-Match")) return ScriptedResponse{.status = 304};
    return ScriptedResponse{.body = kGoodDocument, .etag = "\"fresh\""};
  });
  server_.Route(kSigPath, ScriptedResponse{.body = signer_.Sign(kGoodDocument)});
  auto result = TLSFetcher().Fetch(Context::Background());

  // There are two document requests: the conditional one, then an unconditional retry forced by
  // the 304 over an unsigned cache. The retry's body, ETag and signature replace the cache.
  ASSERT_EQ(server_.RequestCount(kTlsPath), 2u);
  EXPECT_FALSE(server_.Requests(kTlsPath)[1].HasHeader("If-None-Match"));
  EXPECT_EQ(result.status.Source, "remote") << result.status.Err;
  EXPECT_EQ(ReadCache(kCacheDocumentName), kGoodDocument);
  EXPECT_EQ(ReadCache(kCacheETagName), "\"fresh\"");
  EXPECT_EQ(ReadCache(kCacheSignatureName), signer_.Sign(kGoodDocument));
}

}  // namespace
}  // namespace herald::config::testing
