#include "base/url.h"

#include <gtest/gtest.h>

namespace herald {
namespace {

TEST(ParseURL, Components) {
  auto u = ParseURL("HTTPS://user:pw@Example.org:8443/a%20b/c?x=1#frag");
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->userinfo, "user:pw");
  EXPECT_EQ(u->host, "Example.org:8443");
  EXPECT_EQ(u->Hostname(), "Example.org");
  EXPECT_EQ(u->Port(), "8443");
  EXPECT_EQ(u->path, "/a b/c");
  EXPECT_EQ(u->rawQuery, "x=1");
  EXPECT_EQ(u->fragment, "frag");
  EXPECT_EQ(u->Redacted(), "https://Example.org:8443/a%20b/c");

  auto v6 = ParseURL("http://[::1]:8080");
  ASSERT_TRUE(v6.has_value());
  EXPECT_EQ(v6->Hostname(), "::1");
  EXPECT_EQ(v6->Port(), "8080");
  EXPECT_EQ(v6->Redacted(), "http://[::1]:8080/");

  auto drive = ParseURL("C:\\patch\\manifest.json");
  ASSERT_TRUE(drive.has_value());
  EXPECT_EQ(drive->scheme, "c");

  auto file = ParseURL("file:///C:/dev/launcher_config.json");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->host, "");
  EXPECT_EQ(file->path, "/C:/dev/launcher_config.json");
}

TEST(ParseURL, Rejects) {
  for (const char* bad : {"http://host:port/", "::nope", "http://x/%zz", "http://a b/",
                          "http://x/\x01", "http://[::1/"}) {
    EXPECT_FALSE(ParseURL(bad).has_value()) << bad;
  }
  EXPECT_EQ(ParseURL("http://h:x/").error().Text(),
            R"(parse "http://h:x/": invalid port ":x" after host)");
}

TEST(PathUnescape, DecodesEscapesAndRejectsBrokenOnes) {
  EXPECT_EQ(*PathUnescape("/a%20b/%2E%2e/c+d%2f"), "/a b/../c+d/");
  EXPECT_EQ(*PathUnescape(""), "");
  for (const char* bad : {"/%zz", "/a%2", "/a%", "%G0"}) {
    EXPECT_FALSE(PathUnescape(bad).has_value()) << bad;
  }
  EXPECT_EQ(PathUnescape("/x%4").error().Text(), R"(invalid URL escape "%4")");
}

TEST(IP, LoopbackDetection) {
  struct Case {
    const char* host;
    bool ip, loopback;
  } cases[] = {
      {"127.0.0.1", true, true},       {"127.255.3.4", true, true}, {"::1", true, true},
      {"0:0:0:0:0:0:0:1", true, true}, {"10.0.0.1", true, false},   {"::", true, false},
      {"localhost", false, false},     {"256.1.1.1", false, false}, {"1.2.3", false, false},
      {"fe80::1", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsIPLiteral(c.host), c.ip) << c.host;
    EXPECT_EQ(IsLoopbackIP(c.host), c.loopback) << c.host;
  }
}

}  // namespace
}  // namespace herald
