// The configuration model: defaults, JSON forms, queries, tips and validation.
#include "config/config.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "buildinfo/build_info.h"

namespace herald::config {
namespace {

// ordered_json keeps insertion order, so the returned keys show the order ToJSON wrote them in.
std::vector<std::string> keysOf(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// The defaults configure no environment, yet Validate passes: empty hosts and manifests are
// allowed.
TEST(DefaultsTest, NothingIsPlayable) {
  const Config c = Defaults();
  for (auto key : EnvironmentKeys()) EXPECT_FALSE(c.Configured(key)) << key;
  EXPECT_TRUE(c.Validate().has_value());
}

TEST(DefaultsTest, BuiltInValues) {
  const Config c = Defaults();
  EXPECT_EQ(c.Version, "1.0.0");
  EXPECT_EQ(c.MinLauncherVersion, "1.0.0");
  EXPECT_EQ(c.LauncherTitle, "The Gilded Herald");
  EXPECT_EQ(c.DefaultTheme, "blood-and-bronze");
  EXPECT_EQ(c.AvailableThemes, (std::vector<std::string>{"blood-and-bronze", "gilded-midnight",
                                                         "gilded-gold-granite"}));
  // Auto-play is off by default, with a countdown of 15 seconds.
  EXPECT_EQ(c.AutoPlay, (AutoPlay{.Enabled = false, .DefaultCountdownSeconds = 15}));
  // Live and Test differ from a default EnvironmentConfig only in their names, so their hosts and
  // manifests are empty.
  EXPECT_EQ(c.Server.Live, (EnvironmentConfig{.Name = "Gilded Live Arena"}));
  EXPECT_EQ(c.Server.Test, (EnvironmentConfig{.Name = "Rudezuv Test Arena"}));
  // Local has a host, a server select and an http manifest filled in but is not enabled. This is
  // why Configured("local") is false by default.
  EXPECT_EQ(c.Server.Local,
            (EnvironmentConfig{.Enabled = false,
                               .Name = "Local Development Server",
                               .Host = "127.0.0.1:5999",
                               .ServerSelect = "Local Development Server",
                               .ManifestURL = "http://127.0.0.1:8080/manifest_local.json"}));
  // The website link comes from build info, not from a literal in the defaults.
  EXPECT_EQ(c.Links.Website, buildinfo::WebsiteURL());
  EXPECT_EQ(c.Links.DirectXInstallerURL,
            "https://www.microsoft.com/en-us/download/details.aspx?id=35");
  EXPECT_EQ(c.Tips, std::vector<std::string>{"Quad-class builds allow masteries across martial, "
                                             "arcane, divine, and subterfuge paths."});
}

TEST(JSONTest, ConfigMembersInDocumentOrder) {
  const auto json = ToJSON(Defaults());
  // Top-level keys follow the declared member order, spelt with "Url" and "Api" rather than
  // uppercase abbreviations.
  EXPECT_EQ(keysOf(json),
            (std::vector<std::string>{"version", "minLauncherVersion", "launcherTitle",
                                      "defaultTheme", "availableThemes", "launcherDownloadUrl",
                                      "autoPlay", "server", "links", "tips"}));
  EXPECT_EQ(keysOf(json["autoPlay"]),
            (std::vector<std::string>{"enabled", "defaultCountdownSeconds"}));
  EXPECT_EQ(keysOf(json["server"]),
            (std::vector<std::string>{"statusApi", "leaderboardApi", "live", "test", "local"}));
  EXPECT_EQ(keysOf(json["server"]["local"]),
            (std::vector<std::string>{"enabled", "name", "host", "serverSelect", "manifestUrl"}));
  EXPECT_EQ(keysOf(json["links"]),
            (std::vector<std::string>{"website", "discord", "changelogUrl", "registerUrl",
                                      "directXInstallerUrl"}));
  // Every member is present, empty values included.
  EXPECT_EQ(json["server"]["live"]["host"], "");
  EXPECT_EQ(json["launcherDownloadUrl"], "");
  EXPECT_EQ(json["autoPlay"]["enabled"], false);
}

TEST(JSONTest, StatusOmitsUnsetTimes) {
  // FetchedAt and CachedAt are left out when empty. Message and err are always written, even when
  // empty.
  EXPECT_EQ(ToJSON(Status{}).dump(), R"({"source":"default","message":"","err":""})");
  Status full{.Source = "remote",
              .FetchedAt = "2025-01-31T18:04:05Z",
              .CachedAt = "2025-01-31T18:04:05Z",
              .Message = "m",
              .Err = "e"};
  EXPECT_EQ(ToJSON(full).dump(), R"({"source":"remote","fetchedAt":"2025-01-31T18:04:05Z",)"
                                 R"("cachedAt":"2025-01-31T18:04:05Z","message":"m","err":"e"})");
}

TEST(JSONTest, Environment) {
  Environment env{.Key = "live",
                  .Name = "Gilded Live Arena",
                  .Host = "a.example:5999",
                  .ManifestURL = "https://p.example/m.json",
                  .Configured = true};
  EXPECT_EQ(ToJSON(env).dump(),
            R"({"key":"live","name":"Gilded Live Arena","host":"a.example:5999",)"
            R"("manifestUrl":"https://p.example/m.json","configured":true})");
}

TEST(QueryTest, EnvironmentByKey) {
  const Config c = Defaults();
  EXPECT_EQ(c.EnvironmentByKey("test")->Name, "Rudezuv Test Arena");
  // Lookup is exact and case-sensitive, and an empty key finds nothing.
  EXPECT_FALSE(c.EnvironmentByKey("LIVE").has_value());
  EXPECT_FALSE(c.EnvironmentByKey("").has_value());
}

TEST(QueryTest, Configured) {
  struct Case {
    const char* name;
    std::function<void(Config&)> edit;
    std::string key;
    bool manifest, host, configured;
  };
  // Live and test count as configured only with a non-blank manifest and a host on port 5999, and
  // their Enabled flag is ignored. Local needs Enabled and a manifest, while its host is ignored.
  const std::vector<Case> cases = {
      {"live with https manifest and host on 5999",
       [](Config& c) {
         c.Server.Live.Host = "live.example:5999";
         c.Server.Live.ManifestURL = "https://p.example/live.json";
       },
       "live", true, true, true},
      {"live enabled flag plays no part",
       [](Config& c) {
         c.Server.Live.Enabled = false;
         // A bare IP host is fine for live, as long as the port is 5999.
         c.Server.Live.Host = "10.0.0.1:5999";
         c.Server.Live.ManifestURL = "https://p.example/live.json";
       },
       "live", true, true, true},
      {"test without host", [](Config& c) { c.Server.Test.ManifestURL = "https://p/t.json"; },
       "test", true, false, false},
      {"test with Titanium port",
       [](Config& c) {
         // Port 5998 does not count as a published host.
         c.Server.Test.Host = "t.example:5998";
         c.Server.Test.ManifestURL = "https://p/t.json";
       },
       "test", true, false, false},
      {"live with blank manifest",
       [](Config& c) {
         c.Server.Live.Host = "live.example:5999";
         // A whitespace-only manifest counts as not published.
         c.Server.Live.ManifestURL = "   ";
       },
       "live", false, true, false},
      {"host is trimmed",
       [](Config& c) {
         // The host is trimmed before the port check here, unlike in Validate.
         c.Server.Live.Host = " live.example:5999 ";
         c.Server.Live.ManifestURL = "https://p/l.json";
       },
       "live", true, true, true},
      {"local disabled whatever else is set", [](Config&) {}, "local", true, true, false},
      {"local enabled", [](Config& c) { c.Server.Local.Enabled = true; }, "local", true, true,
       true},
      {"local enabled, host ignored",
       [](Config& c) {
         // With an empty host, LoginHostPublished still reports true for local.
         c.Server.Local.Enabled = true;
         c.Server.Local.Host = "";
       },
       "local", true, true, true},
      {"local enabled without manifest",
       [](Config& c) {
         c.Server.Local.Enabled = true;
         c.Server.Local.ManifestURL = "";
       },
       "local", false, true, false},
      {"unknown key", [](Config&) {}, "beta", false, true, false},
  };
  // For an unknown key, ManifestPublished and Configured report false, but LoginHostPublished
  // reports true.
  for (const auto& tc : cases) {
    Config c = Defaults();
    tc.edit(c);
    EXPECT_EQ(c.ManifestPublished(tc.key), tc.manifest) << tc.name;
    EXPECT_EQ(c.LoginHostPublished(tc.key), tc.host) << tc.name;
    EXPECT_EQ(c.Configured(tc.key), tc.configured) << tc.name;
  }
}

TEST(TipsTest, SanitizeTips) {
  // A list under the limit passes through unchanged and in order.
  EXPECT_EQ(SanitizeTips({"a", "b", "c"}), (std::vector<std::string>{"a", "b", "c"}));

  std::vector<std::string> many;
  for (int i = 0; i < 25; ++i) many.push_back("tip " + std::to_string(i));
  auto kept = SanitizeTips(many);
  // At most twenty tips are kept, taken from the front in order.
  ASSERT_EQ(kept.size(), 20u);
  EXPECT_EQ(kept.back(), "tip 19");

  // Dropped tips do not count towards the twenty.
  std::vector<std::string> withEmpty(5, "\x01\x07\t\n");
  withEmpty.insert(withEmpty.end(), many.begin(), many.end());
  kept = SanitizeTips(withEmpty);
  ASSERT_EQ(kept.size(), 20u);
  EXPECT_EQ(kept.front(), "tip 0");

  // Cut to 200 characters first, then trimmed: the blank at position 200 goes.
  std::string longTip = std::string(199, 'x') + " " + std::string(100, 'y');
  // Cutting at 200 characters leaves 199 x followed by the space. Trimming then removes the space,
  // leaving 199 x.
  EXPECT_EQ(SanitizeTips({longTip}), std::vector<std::string>{std::string(199, 'x')});
  // Characters, not bytes: 300 two-byte letters keep 200 letters.
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "\xC3\xA9";
  // 300 two-byte letters make 600 bytes. Keeping 200 letters gives 400 bytes.
  EXPECT_EQ(SanitizeTips({wide})[0].size(), 400u);

  // The zero-width space between a and b is removed, and the outer spaces are trimmed, giving
  // "ab".
  EXPECT_EQ(SanitizeTips({"  a\xE2\x80\x8B"
                          "b  "}),
            std::vector<std::string>{"ab"});
  // ESC and DEL are stripped, and blank or empty tips are dropped, so nothing is left.
  EXPECT_TRUE(SanitizeTips({"\x1b\x7f", "   ", ""}).empty());
}

TEST(ManifestRuleTest, Table) {
  struct Case {
    std::string key;
    std::string address;
    std::string want;  // "" for success
  };
  const std::vector<Case> cases = {
      {"live", "https://p.example/live.json", ""},
      {"live", "http://p.example/live.json", "live and test manifest URLs must be https"},
      {"test", "http://127.0.0.1/m.json", "live and test manifest URLs must be https"},
      {"test", "file:///C:/m.json", "file:// manifest URLs are allowed only for local"},
      {"live", "C:\\manifests\\m.json", "absolute local manifest paths are allowed only for local"},
      {"live", "\\\\server\\share\\m.json",
       "absolute local manifest paths are allowed only for local"},
      {"live", "https:///m.json", "manifest URL host must not be empty"},
      {"live", "ftp://p.example/m.json", "live and test manifest URLs must be https"},
      {"live", "p.example/m.json", "live and test manifest URLs must be https"},
      {"local", "C:\\manifests\\m.json", ""},
      {"local", "d:/manifests/m.json", ""},
      {"local", "\\\\server\\share\\m.json", ""},
      {"local", "file:///C:/dev/m.json", ""},
      {"local", "file:///tmp/m.json", ""},
      {"local", "file://", "manifest URL path must not be empty"},
      {"local", "file://%zz/m.json", "parse \"file://%zz/m.json\": invalid URL escape \"%zz\""},
      {"local", "http://127.0.0.1:8080/m.json", ""},
      {"local", "https://dev.example/m.json", ""},
      {"local", "ftp://dev.example/m.json",
       "local manifest URL must be http(s), file://, or an absolute local path"},
      {"local", "/srv/m.json",
       "local manifest URL must be http(s), file://, or an absolute local path"},
      {"local", "http:///m.json", "manifest URL host must not be empty"},
      // "FILE://" is not the exact prefix: it is an ordinary address.
      {"local", "FILE:///tmp/m.json",
       "local manifest URL must be http(s), file://, or an absolute local path"},
  };
  for (const auto& tc : cases) {
    // The key selects the rule set, and an error's text is compared exactly.
    auto got = ValidateManifestURL(tc.key, tc.address);
    if (tc.want.empty()) {
      EXPECT_TRUE(got.has_value()) << tc.key << " " << tc.address << ": " << got.error().Text();
    } else {
      ASSERT_FALSE(got.has_value()) << tc.key << " " << tc.address;
      EXPECT_EQ(got.error().Text(), tc.want) << tc.key << " " << tc.address;
    }
  }
}

TEST(ValidateTest, RulesAndMessages) {
  struct Case {
    const char* name;
    std::function<void(Config&)> edit;
    std::string want;
  };
  // Validate returns only the first failure, prefixed "config: " and a field path. The minimum
  // version is checked before hosts, and hosts before manifests. A version may be blank, padded or
  // prefixed with "v", but "1.2" is rejected. A blank host passes, but a padded one is checked
  // untrimmed and fails as invalid.
  const std::vector<Case> cases = {
      {"defaults", [](Config&) {}, ""},
      {"blank min version", [](Config& c) { c.MinLauncherVersion = "  "; }, ""},
      {"bad min version", [](Config& c) { c.MinLauncherVersion = "1.2"; },
       "config: minLauncherVersion: version: invalid format \"1.2\""},
      {"padded min version", [](Config& c) { c.MinLauncherVersion = " v1.2.3 "; }, ""},
      {"live host without port", [](Config& c) { c.Server.Live.Host = "live.example"; },
       "config: server.live.host: login host must include :5999 port"},
      {"test host on Titanium port", [](Config& c) { c.Server.Test.Host = "t.example:5998"; },
       "config: server.test.host: login host port 5998 is the Titanium port; RoF2 requires 5999"},
      {"local host with scheme", [](Config& c) { c.Server.Local.Host = "http://x:5999"; },
       "config: server.local.host: login host is invalid"},
      {"padded host is written as it stands",
       [](Config& c) { c.Server.Live.Host = " live.example:5999"; },
       "config: server.live.host: login host is invalid"},
      {"blank host passes", [](Config& c) { c.Server.Live.Host = "  "; }, ""},
      {"live http manifest", [](Config& c) { c.Server.Live.ManifestURL = "http://p/m.json"; },
       "config: live.manifestUrl: live and test manifest URLs must be https"},
      {"test file manifest", [](Config& c) { c.Server.Test.ManifestURL = "file:///m.json"; },
       "config: test.manifestUrl: file:// manifest URLs are allowed only for local"},
      {"local windows path",
       [](Config& c) { c.Server.Local.ManifestURL = "C:\\manifests\\m.json"; }, ""},
      {"hosts before manifests",
       [](Config& c) {
         // The local host lacks the port and the live manifest is http. Only the host error is
         // reported, which shows that hosts are checked first.
         c.Server.Local.Host = "bad";
         c.Server.Live.ManifestURL = "http://p/m.json";
       },
       "config: server.local.host: login host must include :5999 port"},
      {"version before hosts",
       [](Config& c) {
         // A bad version is reported ahead of a bad host.
         c.MinLauncherVersion = "x";
         c.Server.Live.Host = "bad";
       },
       "config: minLauncherVersion: version: invalid format \"x\""},
      {"status api loopback http", [](Config& c) { c.Server.StatusAPI = "http://127.0.0.1:9/s"; },
       ""},
      {"status api remote http", [](Config& c) { c.Server.StatusAPI = "http://status.example/s"; },
       "config: server.statusApi: must be https except loopback http"},
      {"leaderboard api not an address", [](Config& c) { c.Server.LeaderboardAPI = "board"; },
       "config: server.leaderboardApi: must be https except loopback http"},
      {"changelog ftp", [](Config& c) { c.Links.ChangelogURL = "ftp://x/c.md"; },
       "config: links.changelogUrl: must be https except loopback http"},
      {"changelog https", [](Config& c) { c.Links.ChangelogURL = "https://x/c.md"; }, ""},
      {"other links are not checked", [](Config& c) { c.Links.Discord = "ftp://x"; }, ""},
  };
  // The status API, the leaderboard API and the changelog link share one rule: https, or http only
  // to loopback. Links such as Discord are not checked at all.
  for (const auto& tc : cases) {
    Config c = Defaults();
    tc.edit(c);
    auto got = c.Validate();
    if (tc.want.empty()) {
      EXPECT_TRUE(got.has_value()) << tc.name << ": " << got.error().Text();
    } else {
      ASSERT_FALSE(got.has_value()) << tc.name;
      EXPECT_EQ(got.error().Text(), tc.want) << tc.name;
    }
  }
}

}  // namespace
}  // namespace herald::config
