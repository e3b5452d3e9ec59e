#include <gtest/gtest.h>

#include "base/url.h"
#include "textsafe/textsafe.h"

namespace herald::textsafe {
namespace {

TEST(RedactedURL, DropsCredentialsQueryAndFragment) {
  EXPECT_EQ(RedactedURL("https://ann:secret@cfg.example:8443/a b/c.json?token=x#f"),
            "https://cfg.example:8443/a%20b/c.json");
  EXPECT_EQ(RedactedURL("https://cfg.example"), "https://cfg.example/");
  EXPECT_EQ(RedactedURL("http://[::1]:8080/c.json"), "http://[::1]:8080/c.json");
  EXPECT_EQ(RedactedURL("http://[::1/c.json?token=x"), "http://host/path");
}

TEST(HTTPLoopbackHost, Hosts) {
  struct Case {
    const char* host;
    bool loopback;
  } cases[] = {
      {"localhost", true},
      {"LOCALHOST", true},
      {"LocalHost", true},
      {"127.0.0.1", true},
      {"127.1.2.3", true},
      {"::1", true},
      {"0:0:0:0:0:0:0:1", true},
      {"[::1]", false},
      {"127.0.0.1:80", false},
      {"localhost.", false},
      {"10.0.0.1", false},
      {"::2", false},
      {"128.0.0.1", false},
      {"localhost.example", false},
      {"", false},
      {"127.0.0.01", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HTTPLoopbackHost(c.host), c.loopback) << c.host;
}

TEST(AllowedHTTPURL, Addresses) {
  struct Case {
    const char* address;
    bool allowed;
  } cases[] = {
      {"https://status.example.org/api", true},
      {"HTTPS://10.0.0.1:8443/x", true},
      {"http://127.0.0.1:8080/status.json", true},
      {"http://[::1]:9000/", true},
      {"http://[::1]/", true},
      {"http://LOCALHOST/changelog.md", true},
      {"HTTP://localhost:3000", true},
      {"http://10.0.0.1/", false},
      {"http://example.org/", false},
      {"http://127.0.0.1.example.org/", false},
      {"ftp://127.0.0.1/", false},
      {"file:///etc/passwd", false},
      {"https:///path-only", false},
      {"https:opaque", false},
      {"/relative/path", false},
      {"javascript:alert(1)", false},
  };
  for (const auto& c : cases) {
    auto url = ParseURL(c.address);
    ASSERT_TRUE(url.has_value()) << c.address;
    EXPECT_EQ(AllowedHTTPURL(&*url), c.allowed) << c.address;
  }
  EXPECT_FALSE(AllowedHTTPURL(nullptr));
}

TEST(AllowedHTTPURL, SchemeLetterCaseOfBuiltAddress) {
  URL url;
  url.scheme = "HtTp";
  url.host = "127.0.0.1:1";
  EXPECT_TRUE(AllowedHTTPURL(&url));
  url.host = "192.168.1.10:1";
  EXPECT_FALSE(AllowedHTTPURL(&url));
}

}  // namespace
}  // namespace herald::textsafe
