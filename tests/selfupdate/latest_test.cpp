/*
 * Tests decoding, encoding and validation of the release metadata record Latest, together with the
 * address helpers it relies on. validLatest builds a record that passes Validate with the pinned
 * HTTPS address, and each case edits one member to hit one rule. devLoopbackMode and effectiveURL
 * are checked against values of the override variable, and allowedDownloadURL against the pinned
 * and loopback hosts.
 */
#include "selfupdate/latest.h"

#include <cctype>
#include <functional>

#include <gtest/gtest.h>

#include "selfupdate/addresses.h"
#include "selfupdate/errors.h"
#include "selfupdate/internal.h"
#include "selfupdate/release_layout.h"
#include "support/temp_dir.h"

namespace herald::selfupdate {
namespace {

using testing::ScopedEnv;

// 64 lowercase hex characters, the form Validate requires.
const std::string kDigest(64, 'a');

// The URL is built from the same version text, so Version and URL agree as Validate demands.
Latest validLatest(std::string version = "1.2.5") {
  Latest l;
  l.SchemaVersion = 1;
  l.Version = version;
  l.URL = pinnedHTTPSURL(version);
  l.SHA256 = kDigest;
  l.Size = 1024;
  l.PublishedAt = "2026-03-01T12:00:00Z";
  l.Notes = "Bug fixes.";
  return l;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Prefixes the shared verification text, matching how Validate's errors read.
std::string verification(std::string_view rest) {
  return std::string(ErrVerification.text) + ": " + std::string(rest);
}

// Member names match in any letter case, unknown members are ignored, and a null note decodes as
// empty. Encoding always uses the camel-case names in field order.
TEST(Latest, DecodesMembersWithoutRegardToCaseAndEncodesInFieldOrder) {
  auto l = DecodeLatest(R"({"SchemaVersion":1,"VERSION":"v1.3.0","url":"u","sha256":"s",
      "size":209715200,"publishedAt":"2026-03-01T12:00:00+02:00","notes":null,"extra":[1]})");
  ASSERT_TRUE(l) << l.error().Text();
  EXPECT_EQ(l->SchemaVersion, 1);
  EXPECT_EQ(l->Version, "v1.3.0");
  // 209715200 is 200 MiB, the largest size Validate accepts.
  EXPECT_EQ(l->Size, 209715200);
  EXPECT_EQ(l->Notes, "");
  EXPECT_EQ(ToJSON(*l).dump(),
            R"({"schemaVersion":1,"version":"v1.3.0","url":"u","sha256":"s","size":209715200,)"
            R"("publishedAt":"2026-03-01T12:00:00+02:00","notes":""})");
  EXPECT_EQ(ToJSON(Latest{})["publishedAt"], "0001-01-01T00:00:00Z");
}

// Refused inputs: a string or a fraction for size, a number for version, an unparsable timestamp,
// a top-level array, and truncated JSON.
TEST(Latest, RefusesMembersOfTheWrongKind) {
  for (const char* doc : {R"({"size":"12"})", R"({"size":1.5})", R"({"version":3})",
                          R"({"publishedAt":"yesterday"})", R"([1])", R"({"size":1)"}) {
    EXPECT_FALSE(DecodeLatest(doc)) << doc;
  }
}

// Rules run in a fixed order, so "schema before version" reports the schema even though its
// version is also bad.
TEST(Validate, AppliesEveryRuleInOrder) {
  const std::string suffix(layout::URLSuffix());
  struct Case {
    const char* name;
    std::function<void(Latest&)> edit;
    std::string want;  // "" accepts
  } cases[] = {
      {"valid", [](Latest&) {}, ""},
      {"schema 2", [](Latest& l) { l.SchemaVersion = 2; },
       verification("unsupported schemaVersion")},
      {"schema before version",
       [](Latest& l) {
         l.SchemaVersion = 0;
         l.Version = "x";
       },
       verification("unsupported schemaVersion")},
      {"bad version", [](Latest& l) { l.Version = "1.2"; },
       verification("version: version: invalid format \"1.2\"")},
      {"leading v pinned as published",
       [](Latest& l) {
         // The version text, leading "v" included, must appear exactly in the pinned URL. The next
         // case keeps the URL built from "1.2.5" and fails.
         l.Version = "v1.2.5";
         l.URL = pinnedHTTPSURL("v1.2.5");
       },
       ""},
      {"version text differs from the URL's", [](Latest& l) { l.Version = "v1.2.5"; },
       verification("executable URL does not match pinned release location")},
      {"unparsable URL", [](Latest& l) { l.URL = "http://[::1"; },
       verification("invalid executable URL")},
      {"query", [](Latest& l) { l.URL += "?x=1"; },
       verification("executable URL must not contain credentials, query, or fragment")},
      {"fragment", [](Latest& l) { l.URL += "#top"; },
       verification("executable URL must not contain credentials, query, or fragment")},
      {"credentials", [](Latest& l) { l.URL.replace(0, 8, "https://user:pw@"); },
       verification("executable URL must not contain credentials, query, or fragment")},
      {"wrong ending",
       [](Latest& l) { l.URL = PinnedReleasePrefix() + "1.2.5/TheGildedHerald.zip"; },
       verification("URL must end in " + suffix)},
      {"letter case differs", [](Latest& l) { l.URL.replace(0, 5, "HTTPS"); },
       verification("executable URL does not match pinned release location")},
      {"loopback form outside loopback mode",
       [](Latest& l) { l.URL = loopbackHTTPURL("127.0.0.1:8080", "1.2.5"); },
       verification("executable URL does not match pinned release location")},
      {"capital digest", [](Latest& l) { l.SHA256 = std::string(64, 'A'); },
       verification("SHA256 must be 64 lowercase hex characters")},
      {"short digest", [](Latest& l) { l.SHA256.pop_back(); },
       verification("SHA256 must be 64 lowercase hex characters")},
      {"non-hex digest", [](Latest& l) { l.SHA256[3] = 'g'; },
       verification("SHA256 must be 64 lowercase hex characters")},
      {"size 0", [](Latest& l) { l.Size = 0; },
       verification("size must be between 1 byte and 200 MiB")},
      {"size above 200 MiB", [](Latest& l) { l.Size = kMaxExecutableSize + 1; },
       verification("size must be between 1 byte and 200 MiB")},
      {"size 1", [](Latest& l) { l.Size = 1; }, ""},
      {"size 200 MiB", [](Latest& l) { l.Size = kMaxExecutableSize; }, ""},
  };
  // Unsets the override so that only the pinned address counts.
  ScopedEnv noOverride(kLatestURLVariable, nullptr);
  for (const auto& c : cases) {
    Latest l = validLatest();
    c.edit(l);
    Status s = Validate(l);
    if (c.want.empty()) {
      EXPECT_TRUE(s) << c.name << ": " << s.error().Text();
    } else {
      ASSERT_FALSE(s) << c.name;
      EXPECT_EQ(s.error().Text(), c.want) << c.name;
      EXPECT_TRUE(Is(s.error(), ErrVerification)) << c.name;
    }
  }
}

// Blanks around the override are trimmed. Loopback mode accepts the loopback form only with the
// same host and port text, still accepts the pinned address, and refuses HTTPS on the loopback
// host.
TEST(Validate, LoopbackModeAcceptsTheLoopbackFormOnItsOwnHostAndPort) {
  ScopedEnv loopback(kLatestURLVariable, " http://127.0.0.1:8080/launcher_latest.json ");
  struct Case {
    std::string url;
    bool ok;
  } cases[] = {
      {loopbackHTTPURL("127.0.0.1:8080", "1.2.5"), true},
      {pinnedHTTPSURL("1.2.5"), true},
      {loopbackHTTPURL("127.0.0.1:8081", "1.2.5"), false},
      {loopbackHTTPURL("localhost:8080", "1.2.5"), false},
      {"https://127.0.0.1:8080/releases/download/1.2.5/" + std::string(layout::ExecutableName()),
       false},
  };
  for (const auto& c : cases) {
    Latest l = validLatest();
    l.URL = c.url;
    EXPECT_EQ(bool(Validate(l)), c.ok) << c.url;
  }
}

TEST(Validate, SanitisesNotesBeforeCuttingThemTo200Characters) {
  ScopedEnv noOverride(kLatestURLVariable, nullptr);
  Latest l = validLatest();
  std::string notes;
  // Every tenth unit carries extra bytes before its "a". Removing them leaves 250 characters ("a"
  // then nine "b", 25 times), and cutting gives 200 starting "abb".
  for (int i = 0; i < 250; ++i)
    notes += (i % 10 == 0) ? "\x1b"
                             "\xe2\x80\x8e"
                             "a"
                           : "b";
  l.Notes = notes;
  ASSERT_TRUE(Validate(l));
  EXPECT_EQ(l.Notes.size(), 200u);
  EXPECT_EQ(l.Notes.find('\x1b'), std::string::npos);
  EXPECT_EQ(l.Notes.substr(0, 3), "abb");
}

TEST(Addresses, PinnedAndMetadataAddressesUseThePatchHost) {
  const std::string prefix = PinnedReleasePrefix();
  EXPECT_TRUE(prefix.starts_with("https://"));
  EXPECT_TRUE(prefix.ends_with("/releases/"));
  EXPECT_EQ(pinnedHTTPSURL("v1.2.5"), prefix + "v1.2.5/" + std::string(layout::ExecutableName()));
  // prefix.size() - 10 drops the trailing "/releases/" (ten characters), so the metadata path
  // hangs off the host root.
  EXPECT_EQ(MetadataURL(),
            prefix.substr(0, prefix.size() - 10) + std::string(layout::MetadataPath()));
}

// Only plain HTTP to a loopback host enables loopback mode, in any letter case and with IPv6
// brackets kept in the host. An HTTPS override replaces the configured address without loopback
// mode, and any other override is ignored.
TEST(Addresses, LoopbackModeAndEffectiveAddress) {
  const std::string configured = "https://patch.example/launcher_latest.json";
  struct Case {
    const char* env;  // nullptr: unset
    bool loopback;
    std::string host;
    std::string effective;
  } cases[] = {
      {nullptr, false, "", configured},
      {"", false, "", configured},
      {"http://127.0.0.1:9/l.json", true, "127.0.0.1:9", "http://127.0.0.1:9/l.json"},
      {" http://LOCALHOST/l.json ", true, "LOCALHOST", "http://LOCALHOST/l.json"},
      {"http://[::1]:7/l.json", true, "[::1]:7", "http://[::1]:7/l.json"},
      {"https://mirror.example/l.json", false, "", "https://mirror.example/l.json"},
      {"http://mirror.example/l.json", false, "", configured},
      {"ftp://127.0.0.1/l.json", false, "", configured},
  };
  for (const auto& c : cases) {
    ScopedEnv env(kLatestURLVariable, c.env);
    const LoopbackMode mode = devLoopbackMode();
    EXPECT_EQ(mode.enabled, c.loopback) << (c.env ? c.env : "unset");
    EXPECT_EQ(mode.host, c.host) << (c.env ? c.env : "unset");
    EXPECT_EQ(effectiveURL(configured), c.effective) << (c.env ? c.env : "unset");
    // Whatever the override, a blank configured address yields an empty effective address.
    EXPECT_EQ(effectiveURL("  "), "") << "a blank configured address ignores the override";
  }
}

// Without loopback mode, only HTTPS on the pinned host is allowed, with any letter case and any
// path. In loopback mode, HTTP to the exact loopback host and port is allowed, but plain HTTP to
// the pinned host is not.
TEST(Addresses, DownloadsGoOnlyToThePatchHostOrTheLoopbackHost) {
  const std::string pinnedHost = ParseURL(PinnedReleasePrefix())->host;
  auto allowed = [](const std::string& text) { return allowedDownloadURL(*ParseURL(text)); };
  {
    ScopedEnv noOverride(kLatestURLVariable, nullptr);
    EXPECT_TRUE(allowed("https://" + pinnedHost + "/mirror/x"));
    EXPECT_TRUE(allowed("https://" + upper(pinnedHost) + "/x"));
    EXPECT_FALSE(allowed("https://elsewhere.example/x"));
    EXPECT_FALSE(allowed("http://127.0.0.1:8080/x"));
  }
  ScopedEnv loopback(kLatestURLVariable, "http://127.0.0.1:8080/launcher_latest.json");
  EXPECT_TRUE(allowed("http://127.0.0.1:8080/x"));
  EXPECT_FALSE(allowed("http://127.0.0.1:8081/x"));
  EXPECT_FALSE(allowed("http://" + pinnedHost + "/x"));
  EXPECT_FALSE(allowed("ftp://127.0.0.1:8080/x"));
}

}  // namespace
}  // namespace herald::selfupdate
