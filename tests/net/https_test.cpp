// HTTPS against the test CA: verification stays on, and a policy can refuse a
// redirect from https to http.
#include <gtest/gtest.h>

#include "net/http_client.h"
#include "support/scripted_server.h"
#include "support/tls_server.h"

namespace herald::net {
namespace {

using herald::testing::ScriptedServer;
using herald::testing::TlsServer;

// A sentinel the test policy returns to refuse an https-to-http redirect.
inline const Sentinel ErrDowngrade{"test: redirect downgrade"};

class HttpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips each test with the returned reason when the TLS test server cannot run here.
    if (const char* why = TlsServer::UnavailableReason()) GTEST_SKIP() << why;
  }

  TlsServer tls_;
  std::shared_ptr<HttpClient> client_ = NewHttpClient();
};

TEST_F(HttpsTest, TrustsTheServerOnlyWithTheTestCA) {
  tls_.Route("/secure.json", {.body = R"({"ok":true})"});
  ASSERT_TRUE(tls_.BaseURL().starts_with("https://127.0.0.1:"));

  // Verification succeeds only because caFile names the test CA.
  auto trusted = client_->Get(Context::Background(),
                              {.url = tls_.URL("/secure.json"), .caFile = tls_.CAFile()});
  ASSERT_TRUE(trusted) << trusted.error().Text();
  EXPECT_EQ(trusted->status, 200);
  EXPECT_EQ(trusted->body, R"({"ok":true})");

  // The host name in the address must match the certificate as well.
  auto byName =
      client_->Get(Context::Background(),
                   {.url = "https://localhost:" + std::to_string(tls_.Port()) + "/secure.json",
                    .caFile = tls_.CAFile()});
  ASSERT_TRUE(byName) << byName.error().Text();

  // Without caFile, the test CA is not trusted and the handshake fails as ErrNetwork.
  auto untrusted = client_->Get(Context::Background(), {.url = tls_.URL("/secure.json")});
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(Is(untrusted.error(), ErrNetwork)) << untrusted.error().Text();

  // Another server's CA does not vouch for this one.
  TlsServer stranger;
  // A CA file from a different TLS server is not accepted for this one.
  auto wrongCA = client_->Get(Context::Background(),
                              {.url = tls_.URL("/secure.json"), .caFile = stranger.CAFile()});
  ASSERT_FALSE(wrongCA);
  EXPECT_TRUE(Is(wrongCA.error(), ErrNetwork)) << wrongCA.error().Text();
}

TEST_F(HttpsTest, PolicyRefusesARedirectFromHttpsToHttp) {
  ScriptedServer plain;
  plain.Route("/plain.json", {.body = "downgraded"});
  tls_.Route("/start", {.status = 302, .location = plain.URL("/plain.json")});
  tls_.Route("/hop", {.status = 302, .location = "/secure.json"});
  tls_.Route("/secure.json", {.body = "secure"});
  auto policy = [](int, const std::string& from, const std::string& to) -> Status {
    // Refuses any hop from an https URL to a URL that is not https; https-to-https hops pass.
    if (from.starts_with("https:") && !to.starts_with("https:")) return Error(ErrDowngrade);
    return Ok();
  };

  auto refused =
      client_->Get(Context::Background(),
                   {.url = tls_.URL("/start"), .redirectPolicy = policy, .caFile = tls_.CAFile()});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(Is(refused.error(), ErrDowngrade)) << refused.error().Text();
  // The refused downgrade never reached the plain server.
  EXPECT_EQ(plain.Requests().size(), 0u);

  auto followed =
      client_->Get(Context::Background(),
                   {.url = tls_.URL("/hop"), .redirectPolicy = policy, .caFile = tls_.CAFile()});
  ASSERT_TRUE(followed) << followed.error().Text();
  EXPECT_EQ(followed->body, "secure");
  // The relative Location was followed on the https server and resolved against it.
  EXPECT_EQ(followed->finalUrl, tls_.URL("/secure.json"));
}

}  // namespace
}  // namespace herald::net
