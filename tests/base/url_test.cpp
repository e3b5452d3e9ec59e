/*
 * Tests the URL parser and its helpers. ParseURL lowercases the scheme but keeps the host's case,
 * and it unescapes the path. Redacted rebuilds the address without user info, query or fragment,
 * keeps the path escaped and writes / for an empty path. Authorities that other readers could take
 * differently are refused. PathUnescape decodes percent escapes and leaves + alone. The IP checks
 * accept only complete IPv4 or IPv6 literals and count all of 127.x.x.x and ::1 as loopback.
 */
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

  // A Windows drive path is not refused: the drive letter reads as a one-letter scheme,
  // lowercased.
  auto drive = ParseURL("C:\\patch\\manifest.json");
  ASSERT_TRUE(drive.has_value());
  EXPECT_EQ(drive->scheme, "c");

  // An empty authority leaves the host empty and puts the drive into the path.
  auto file = ParseURL("file:///C:/dev/launcher_config.json");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->host, "");
  EXPECT_EQ(file->path, "/C:/dev/launcher_config.json");
}

TEST(ParseURL, Rejects) {
  // Refused: a port that is not a number, an empty scheme, a broken escape, a space or control
  // byte, and an unclosed bracket.
  for (const char* bad : {"http://host:port/", "::nope", "http://x/%zz", "http://a b/",
                          "http://x/\x01", "http://[::1/"}) {
    EXPECT_FALSE(ParseURL(bad).has_value()) << bad;
  }
  // The error quotes the whole input and the offending port part.
  EXPECT_EQ(ParseURL("http://h:x/").error().Text(),
            R"(parse "http://h:x/": invalid port ":x" after host)");
}

// Authorities that other readers of the address (libcurl among them) refuse
// or read with another host: a second "@", a port past 65535, an IPv6
// address without brackets, brackets around anything but IPv6.
TEST(ParseURL, RefusesAuthoritiesReadersDisagreeOn) {
  struct Case {
    const char* url;
    const char* hostname;  // nullptr: refused
  } cases[] = {
      {"http://evil.example@pad@127.0.0.1/", nullptr},
      {"http://user%40mail:pw@127.0.0.1/", "127.0.0.1"},
      {"http://127.0.0.1:65536/", nullptr},
      {"http://127.0.0.1:4294967376/", nullptr},
      {"http://[::1]:99999/", nullptr},
      {"http://127.0.0.1:65535/", "127.0.0.1"},
      {"http://127.0.0.1:000080/", "127.0.0.1"},
      {"http://::1:80/", nullptr},
      {"http://::1://:/b", nullptr},
      {"http://[127.0.0.2]/", nullptr},
      {"http://[localhost]:80/", nullptr},
      {"http://[::ffff:127.0.0.1]/", "::ffff:127.0.0.1"},
      {"http://[fe80::1%25en0]:8080/", "fe80::1%en0"},
  };
  for (const Case& c : cases) {
    auto u = ParseURL(c.url);
    if (c.hostname == nullptr) {
      // The streamed message is only evaluated when the check fails, so Hostname is read only from
      // a URL that was accepted.
      EXPECT_FALSE(u) << c.url << " read as host " << u->Hostname();
    } else {
      ASSERT_TRUE(u) << c.url << ": " << u.error().Text();
      EXPECT_EQ(u->Hostname(), c.hostname) << c.url;
    }
  }
}

TEST(PathUnescape, DecodesEscapesAndRejectsBrokenOnes) {
  // %2E and %2e both decode to a dot and %2f to a slash, so the result can hold .. segments; + is
  // not turned into a space.
  EXPECT_EQ(*PathUnescape("/a%20b/%2E%2e/c+d%2f"), "/a b/../c+d/");
  EXPECT_EQ(*PathUnescape(""), "");
  for (const char* bad : {"/%zz", "/a%2", "/a%", "%G0"}) {
    EXPECT_FALSE(PathUnescape(bad).has_value()) << bad;
  }
  // The error quotes the broken escape as far as it goes.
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
  // Every loopback case is also an IP literal; a name such as localhost is neither.
  for (const auto& c : cases) {
    EXPECT_EQ(IsIPLiteral(c.host), c.ip) << c.host;
    EXPECT_EQ(IsLoopbackIP(c.host), c.loopback) << c.host;
  }
}

}  // namespace
}  // namespace herald
