// The fetcher's pure parts: address choice, status texts, error
// kinds, file address paths and the redirect policy.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "signing/signing.h"

#include "base/strings.h"
#include "base/url.h"
#include "config/remote.h"
#include "config/remote_internal.h"
#include "net/http_client.h"
#include "support/temp_dir.h"

namespace herald::config {
namespace {

using herald::testing::ScopedEnv;

// Tests the fetcher's helpers directly, without a server. ResolveAddress picks the override
// variable, the configured address or BuiltInConfigURL, adding a note when an override is ignored.
// StatusText shortens error texts for the status. ErrorKind sorts errors into "timeout", "network"
// or "unknown". FileURLPath turns file addresses into Windows or POSIX paths. RedirectPolicy
// judges each redirect from the request count and both addresses. Each test runs a table of cases,
// echoing the input on failure.
TEST(ResolveAddressTest, OverrideAndNotes) {
  const std::string configured = "https://cfg.example/launcher_config.json";
  struct Case {
    const char* env;  // nullptr: unset
    std::string configured;
    std::string address;
    std::string note;
  };
  // A blank override counts as unset, and surrounding spaces are trimmed. A blank configured
  // address falls back to BuiltInConfigURL. Schemes match regardless of case, and the note quotes
  // the scheme as written. A missing or unsupported scheme, or an unparsable URL, is ignored with
  // a note.
  const std::vector<Case> cases = {
      {nullptr, configured, configured, ""},
      {"   ", configured, configured, ""},
      {nullptr, "  ", BuiltInConfigURL(), ""},
      {"https://other.example/c.json", configured, "https://other.example/c.json", ""},
      {" http://10.0.0.5/c.json ", configured, "http://10.0.0.5/c.json", ""},
      {"FILE:///tmp/c.json", configured, "FILE:///tmp/c.json", ""},
      {"ftp://files.example/c.json", configured, configured,
       "HERALD_CONFIG_URL ignored: scheme \"ftp\" must be http(s) or file://"},
      {"FTP://files.example/c.json", "", BuiltInConfigURL(),
       "HERALD_CONFIG_URL ignored: scheme \"FTP\" must be http(s) or file://"},
      {"/tmp/c.json", configured, configured,
       "HERALD_CONFIG_URL ignored: scheme \"\" must be http(s) or file://"},
      {"http://[::1/c.json", configured, configured, "HERALD_CONFIG_URL ignored: invalid URL"},
      {"https://h/%zz", configured, configured, "HERALD_CONFIG_URL ignored: invalid URL"},
  };
  for (const auto& tc : cases) {
    ScopedEnv env(kConfigURLEnv, tc.env);
    auto got = detail::ResolveAddress(tc.configured);
    EXPECT_EQ(got.address, tc.address) << (tc.env ? tc.env : "(unset)");
    EXPECT_EQ(got.note, tc.note) << (tc.env ? tc.env : "(unset)");
  }
  // The built-in address is https and ends with the document name.
  EXPECT_TRUE(BuiltInConfigURL().starts_with("https://"));
  EXPECT_TRUE(BuiltInConfigURL().ends_with("/launcher_config.json"));
}

TEST(StatusTextTest, KeepsFetchPartOfAddressErrors) {
  struct Case {
    std::string text, want;
  };
  // A "fetch ... failed" text loses its "config: " prefix. An unexpected-status text becomes the
  // generic "config fetch failed". Other texts, including the empty one, pass unchanged.
  const std::vector<Case> cases = {
      {"config: fetch https://h/c.json failed (network)",
       "fetch https://h/c.json failed (network)"},
      {"config: unexpected status 500 from https://h/c.json", "config fetch failed"},
      {"config: body exceeds 1048576 bytes", "config: body exceeds 1048576 bytes"},
      {"config: live.manifestUrl: live and test manifest URLs must be https",
       "config: live.manifestUrl: live and test manifest URLs must be https"},
      {"", ""},
  };
  for (const auto& tc : cases) EXPECT_EQ(detail::StatusText(Error(tc.text)), tc.want);
}

TEST(ErrorKindTest, Kinds) {
  // A null error pointer is "unknown".
  EXPECT_EQ(detail::ErrorKind(nullptr), "unknown");
  // Deadline, cancellation and timeout sentinels, including one wrapped inside another error,
  // count as "timeout". Other network sentinels and plain texts count as "network".
  const Error timeouts[] = {
      Error(ErrDeadlineExceeded), Error(ErrCanceled), Error(net::ErrTimeout), Error(ErrTimedOut),
      Error::Wrapping("Get x: context deadline exceeded", {ErrDeadlineExceeded})};
  for (const auto& err : timeouts) EXPECT_EQ(detail::ErrorKind(&err), "timeout") << err.Text();
  const Error others[] = {Error(net::ErrNetwork), Error(net::ErrConnectionRefused),
                          Error("parse \"x\": bad")};
  for (const auto& err : others) EXPECT_EQ(detail::ErrorKind(&err), "network") << err.Text();
}

TEST(FileURLPathTest, WindowsAndPOSIXForms) {
  struct Case {
    std::string address;
    bool windows;
    std::string want;  // a path, or the error text
    bool ok;
  };
  // On Windows the drive may sit in the host or the path, a single-letter host such as "d" is
  // taken as a drive, and slashes become backslashes. Only lowercase "localhost" is dropped. Any
  // other host, "LOCALHOST" included, is refused as UNC, and an empty path is refused.
  const std::vector<Case> cases = {
      {"file:///C:/dev/launcher_config.json", true, "C:\\dev\\launcher_config.json", true},
      {"file://localhost/C:/dev/x.json", true, "C:\\dev\\x.json", true},
      {"file://C:/dev/x.json", true, "C:\\dev\\x.json", true},
      {"file://d/dev/x.json", true, "d:\\dev\\x.json", true},
      {"file:///tmp/x.json", false, "/tmp/x.json", true},
      {"file://localhost/tmp/x.json", false, "/tmp/x.json", true},
      {"file:///", true, "config: file URL path must not be empty", false},
      {"file://", false, "config: file URL path must not be empty", false},
      {"file://server/share/x.json", true,
       "config: file URL host \"server\" is not supported (UNC paths rejected)", false},
      {"file://server/share/x.json", false,
       "config: file URL host \"server\" is not supported (UNC paths rejected)", false},
      {"file://LOCALHOST/x.json", false,
       "config: file URL host \"LOCALHOST\" is not supported (UNC paths rejected)", false},
  };
  for (const auto& tc : cases) {
    auto url = ParseURL(tc.address);
    ASSERT_TRUE(url.has_value()) << tc.address;
    auto got = detail::FileURLPath(*url, tc.windows);
    if (tc.ok) {
      ASSERT_TRUE(got.has_value()) << tc.address << ": " << got.error().Text();
      EXPECT_EQ(PathText(*got), tc.want) << tc.address;
    } else {
      ASSERT_FALSE(got.has_value()) << tc.address;
      EXPECT_EQ(got.error().Text(), tc.want) << tc.address;
    }
  }
}

TEST(RedirectPolicyTest, Table) {
  struct Case {
    int requestsSoFar;
    std::string from, to;
    const Sentinel* refusal;  // nullptr: followed
    std::string text;
  };
  // Up to two prior requests a redirect is followed, while 3 is refused as too many. From https,
  // any non-https target is ErrRedirectFromHTTPS, even ftp, which from http is ErrRedirectScheme.
  // From http only http(s) targets pass. A loopback or localhost source may only move to another
  // local address; remote to local is allowed.
  const std::vector<Case> cases = {
      {1, "http://127.0.0.1/a", "http://127.0.0.1/b", nullptr, ""},
      {2, "https://h/a", "https://h/b", nullptr, ""},
      {1, "http://h/a", "https://h/b", nullptr, ""},
      {3, "https://h/a", "https://h/b", &ErrTooManyRedirects, "config: too many redirects"},
      {1, "https://h/a", "http://h/b", &ErrRedirectFromHTTPS,
       "config: redirect from https to non-https is not allowed"},
      {1, "https://h/a", "ftp://h/b", &ErrRedirectFromHTTPS,
       "config: redirect from https to non-https is not allowed"},
      {1, "http://h/a", "ftp://h/b", &ErrRedirectScheme,
       "config: redirect to unsupported scheme \"ftp\""},
      {1, "http://h/a", "file:///etc/passwd", &ErrRedirectScheme,
       "config: redirect to unsupported scheme \"file\""},
      // The need for a signature follows the redirect: a local address may
      // not hand over to a remote one.
      {1, "http://127.0.0.1:8080/a", "http://foreign.example/b",
       &signing::ErrRedirectNeedsSignature,
       "signing: redirect from a local address to a remote one"},
      {1, "http://localhost/a", "https://patch.example/b", &signing::ErrRedirectNeedsSignature,
       "signing: redirect from a local address to a remote one"},
      {1, "http://[::1]/a", "http://localhost/b", nullptr, ""},
      {1, "https://patch.example/a", "https://127.0.0.1/b", nullptr, ""},
  };
  auto policy = detail::RedirectPolicy();
  for (const auto& tc : cases) {
    auto got = policy(tc.requestsSoFar, tc.from, tc.to);
    if (tc.refusal == nullptr) {
      EXPECT_TRUE(got.has_value()) << tc.from << " -> " << tc.to;
    } else {
      ASSERT_FALSE(got.has_value()) << tc.from << " -> " << tc.to;
      EXPECT_TRUE(Is(got.error(), *tc.refusal)) << got.error().Text();
      EXPECT_EQ(got.error().Text(), tc.text);
    }
  }
}

}  // namespace
}  // namespace herald::config
