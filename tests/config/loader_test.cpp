// The layered load: defaults, the user's file, the executable's file or the
// remote document, decoding, tips and validation.
#include "config/loader.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scripted_server.h"
#include "support/temp_dir.h"

namespace herald::config {
namespace {

using herald::testing::ScopedEnv;
using herald::testing::ScriptedResponse;
using herald::testing::ScriptedServer;
using herald::testing::TempDir;

// Tests Loader, which layers built-in defaults, then the user folder's launcher_config.json, then
// either the executable folder's file or, when that is absent, the remote document. It decodes the
// merged tree, cleans tips and validates the result. A local read, parse or decode failure ends
// the load with Defaults() and an error. A validation failure keeps the merged config alongside
// its error. A fetch failure goes to fetchErr without failing the load. Tests write files into a
// temporary directory, serve the remote document from a scripted server and inspect the result.
constexpr const char* kPath = "/launcher_config.json";

class LoaderTest : public ::testing::Test {
 protected:
  // Creates only the exe folder. The remote cache shares the user folder, so a later load can fall
  // back to what an earlier load cached. With withRemote false, Remote stays unset and there is no
  // network layer.
  Loader MakeLoader(bool withRemote) {
    Loader loader;
    loader.ExeDir = dir_ / "exe";
    loader.UserConfig = dir_ / "user";
    std::filesystem::create_directories(loader.ExeDir);
    if (withRemote) {
      Fetcher f;
      f.URL = server_.URL(kPath);
      f.CacheDir = dir_ / "user";
      loader.Remote = f;
    }
    return loader;
  }
  void WriteUser(const std::string& doc) { dir_.Write("user/launcher_config.json", doc); }
  void WriteExe(const std::string& doc) { dir_.Write("exe/launcher_config.json", doc); }
  void ServeRemote(const std::string& doc) { server_.Route(kPath, ScriptedResponse{.body = doc}); }

  TempDir dir_;
  // Unsets the address-override variable for the fixture's lifetime, so a value set on the machine
  // cannot change where the remote layer is fetched from.
  ScopedEnv noOverride_{kConfigURLEnv, nullptr};
  ScriptedServer server_;
};

TEST_F(LoaderTest, OnlyDefaults) {
  Loader loader;  // no folders, no remote
  auto result = loader.Load(Context::Background());
  EXPECT_FALSE(result.err.has_value());
  // With nothing configured, the config equals Defaults() and the status is empty.
  EXPECT_EQ(result.config, Defaults());
  EXPECT_EQ(result.status, Status{});
  // The defaults alone leave every environment key unconfigured.
  for (auto key : EnvironmentKeys()) EXPECT_FALSE(result.config.Configured(key)) << key;

  // Folders without files change nothing.
  result = MakeLoader(false).Load(Context::Background());
  EXPECT_FALSE(result.err.has_value());
  EXPECT_EQ(result.config, Defaults());
}

// An empty remote host keeps the user's host while other members of the same object still come
// from the remote layer. A non-empty remote host replaces it.
TEST_F(LoaderTest, RemoteEmptyHostKeepsUserHost) {
  WriteUser(R"({"server":{"live":{"host":"user.example:5999"}}})");
  ServeRemote(R"({"server":{"live":{"host":"","manifestUrl":"https://p.example/live.json"}}})");
  auto result = MakeLoader(true).Load(Context::Background());
  ASSERT_FALSE(result.err.has_value()) << result.err->Text();
  EXPECT_EQ(result.status.Source, "remote");
  EXPECT_EQ(result.config.Server.Live.Host, "user.example:5999");
  EXPECT_EQ(result.config.Server.Live.ManifestURL, "https://p.example/live.json");
  EXPECT_TRUE(result.config.Configured("live"));

  ServeRemote(R"({"server":{"live":{"host":"remote.example:5999"}}})");
  result = MakeLoader(true).Load(Context::Background());
  EXPECT_EQ(result.config.Server.Live.Host, "remote.example:5999");
}

// The executable file takes the remote layer's place entirely. The status is "local", members it
// lacks still come from the user's file (version), and the server saw no request at all.
TEST_F(LoaderTest, ExecutableFileReplacesTheRemoteLayer) {
  WriteUser(R"({"launcherTitle":"User","version":"2.0.0"})");
  WriteExe(R"({"launcherTitle":"Exe"})");
  ServeRemote(R"({"launcherTitle":"Remote"})");
  auto result = MakeLoader(true).Load(Context::Background());
  EXPECT_FALSE(result.err.has_value());
  EXPECT_EQ(result.status, Status{.Source = "local"});
  EXPECT_EQ(result.config.LauncherTitle, "Exe");
  EXPECT_EQ(result.config.Version, "2.0.0");
  EXPECT_TRUE(server_.Requests().empty());
}

// A directory in place of the exe file is skipped rather than reported, so the remote layer is
// used instead.
TEST_F(LoaderTest, ExecutableFolderEntryThatIsNotAFileIsIgnored) {
  std::filesystem::create_directories(dir_ / "exe" / "launcher_config.json");
  ServeRemote(R"({"launcherTitle":"Remote"})");
  auto result = MakeLoader(true).Load(Context::Background());
  EXPECT_EQ(result.status.Source, "remote");
  EXPECT_EQ(result.config.LauncherTitle, "Remote");
}

TEST_F(LoaderTest, TipsAreReplacedAndSanitised) {
  WriteUser(R"({"tips":["one","two","three"]})");
  auto result = MakeLoader(false).Load(Context::Background());
  EXPECT_EQ(result.config.Tips, (std::vector<std::string>{"one", "two", "three"}));

  // The list has a control-only tip, "  padded  ", t0 through t24 and a 300-character tip, and it
  // replaces the user's list whole. The control tip is dropped and "padded" is trimmed. The list
  // is then cut to 20 entries: "padded" plus t0 through t18, so Tips[19] is "t18".
  std::string tips = R"({"tips":["\u0007\u001b", "  padded  ")";
  for (int i = 0; i < 25; ++i) tips += ",\"t" + std::to_string(i) + "\"";
  tips += ",\"" + std::string(300, 'x') + "\"]}";
  WriteExe(tips);
  result = MakeLoader(false).Load(Context::Background());
  ASSERT_EQ(result.config.Tips.size(), 20u);
  EXPECT_EQ(result.config.Tips[0], "padded");
  EXPECT_EQ(result.config.Tips[19], "t18");
}

// An over-long tip is kept but cut to its first 200 characters.
TEST_F(LoaderTest, LongTipIsCut) {
  WriteUser("{\"tips\":[\"" + std::string(300, 'x') + "\"]}");
  auto result = MakeLoader(false).Load(Context::Background());
  EXPECT_EQ(result.config.Tips, std::vector<std::string>{std::string(200, 'x')});
}

// Each local failure returns Defaults() even though a valid remote document is served. The error
// prefix names the failing stage: read, parse or parse merged.
TEST_F(LoaderTest, LocalFileFailuresEndTheLoadWithDefaults) {
  struct Case {
    const char* name;
    std::function<void(TempDir&)> setup;
    std::string wantPrefix;
  };
  const std::vector<Case> cases = {
      {"user file not JSON", [](TempDir& d) { d.Write("user/launcher_config.json", "{"); },
       "config: parse: "},
      {"user file not an object", [](TempDir& d) { d.Write("user/launcher_config.json", "[]"); },
       "config: parse: document is a JSON array, not an object"},
      {"user file unreadable",
       [](TempDir& d) { std::filesystem::create_directories(d / "user" / "launcher_config.json"); },
       "config: read: "},
      {"exe file not JSON",
       [](TempDir& d) {
         d.Write("user/launcher_config.json", R"({"launcherTitle":"User"})");
         d.Write("exe/launcher_config.json", "nope");
       },
       "config: parse: "},
      {"merged tree does not decode",
       [](TempDir& d) {
         // A string where an integer is expected parses fine but fails when the merged tree is
         // decoded, and the error carries the dotted path.
         d.Write("user/launcher_config.json", R"({"autoPlay":{"defaultCountdownSeconds":"15"}})");
       },
       "config: parse merged: autoPlay.defaultCountdownSeconds: expected integer, got string"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Both folders are cleared so each case sees only the files its setup writes.
    std::filesystem::remove_all(dir_ / "user");
    std::filesystem::remove_all(dir_ / "exe");
    tc.setup(dir_);
    ServeRemote(R"({"launcherTitle":"Remote"})");
    auto result = MakeLoader(true).Load(Context::Background());
    ASSERT_TRUE(result.err.has_value());
    EXPECT_TRUE(result.err->Text().starts_with(tc.wantPrefix)) << result.err->Text();
    EXPECT_EQ(result.config, Defaults());
  }
}

TEST_F(LoaderTest, EarlyEndKeepsTheStatusAsItStood) {
  // The remote document decodes alone but cannot be merged after the user's
  // file made "server" a string: the merged tree fails, the fetch status stays.
  WriteUser(R"({"server":"x"})");
  ServeRemote(R"({"launcherTitle":"Remote"})");
  auto result = MakeLoader(true).Load(Context::Background());
  ASSERT_TRUE(result.err.has_value());
  EXPECT_EQ(result.err->Text(), "config: parse merged: server: expected object, got string");
  // The status reached before the failure is kept: the fetch had succeeded, so the source stays
  // "remote" while the config falls back to defaults.
  EXPECT_EQ(result.status.Source, "remote");
  EXPECT_EQ(result.config, Defaults());

  WriteUser("{");
  result = MakeLoader(true).Load(Context::Background());
  // A user file that fails to parse ends the load before any fetch status is set.
  EXPECT_EQ(result.status, Status{});
}

// Validation runs after merging. Its error comes with the merged config, not Defaults(), so the
// caller sees the rejected values.
TEST_F(LoaderTest, ValidationFailureReturnsTheMergedConfig) {
  WriteUser(R"({"launcherTitle":"Mine","server":{"live":{"manifestUrl":"http://p/m.json"}}})");
  auto result = MakeLoader(false).Load(Context::Background());
  ASSERT_TRUE(result.err.has_value());
  EXPECT_EQ(result.err->Text(),
            "config: live.manifestUrl: live and test manifest URLs must be https");
  EXPECT_EQ(result.config.LauncherTitle, "Mine");
  EXPECT_EQ(result.config.Server.Live.ManifestURL, "http://p/m.json");
}

TEST_F(LoaderTest, FetchFailureDoesNotFailTheLoad) {
  WriteUser(R"({"launcherTitle":"User"})");
  // A 500 response leaves err empty and sets fetchErr. status.Err is the short "config fetch
  // failed" text, not the full message.
  server_.Route(kPath, ScriptedResponse{.status = 500});
  auto result = MakeLoader(true).Load(Context::Background());
  EXPECT_FALSE(result.err.has_value());
  ASSERT_TRUE(result.fetchErr.has_value());
  EXPECT_EQ(result.status, (Status{.Source = "default", .Err = "config fetch failed"}));
  EXPECT_EQ(result.config.LauncherTitle, "User");

  // The invalid remote document is not merged either.
  ServeRemote(R"({"launcherTitle":"Remote","server":{"live":{"manifestUrl":"http://x/m"}}})");
  result = MakeLoader(true).Load(Context::Background());
  EXPECT_FALSE(result.err.has_value());
  EXPECT_EQ(result.config.LauncherTitle, "User");
  EXPECT_EQ(result.status.Source, "default");
}

// The first load fetches and caches the document. The second load gets a 502, falls back to that
// cache and still merges it.
TEST_F(LoaderTest, CachedRemoteDocumentIsMerged) {
  ServeRemote(R"({"launcherTitle":"Remote"})");
  ASSERT_EQ(MakeLoader(true).Load(Context::Background()).status.Source, "remote");
  server_.Route(kPath, ScriptedResponse{.status = 502});
  auto result = MakeLoader(true).Load(Context::Background());
  EXPECT_FALSE(result.err.has_value());
  EXPECT_EQ(result.status.Source, "cache");
  EXPECT_EQ(result.config.LauncherTitle, "Remote");
}

}  // namespace
}  // namespace herald::config
