// The launcher as a player's browser or a test driver sees it: started with
// --serve, spoken to over the loopback bridge.
#include <httplib.h>

#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <tuple>

#include <nlohmann/json.hpp>

#include "e2e/served_launcher.h"
#include "support/child_process.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

namespace herald {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

using Launcher = testing::ServedLauncher;

TEST(Bridge, AnswersBoundCallsWithToken) {
  testing::TempDir dir;
  Launcher launcher(dir.Path());
  ASSERT_NE(launcher.port, 0) << "first line: " << launcher.firstLine;
  EXPECT_GE(launcher.token.size(), 32u) << "the token carries at least 128 bits";

  EXPECT_EQ(launcher.Call("GetVersion")["result"], "dev");
  EXPECT_EQ(launcher.Call("IsDevMode")["result"], false);

  auto settings = launcher.Call("GetSettings");
  ASSERT_TRUE(settings.contains("result")) << settings.dump();
  std::vector<std::string> keys;
  for (auto& [k, v] : settings["result"].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "theme", "themeChosen", "autoPlayEnabled", "countdownSeconds", "environment",
                      "minimizeOnLaunch", "clientRoot", "activeProfileId", "boxStagger",
                      "boxStaggerOffsetPx", "downloadTransfers", "downloadLimitKBps"}));

  auto saved = launcher.Call("SavePreferences",
                             {"gilded-midnight", false, true, 99, "test", false, true, -3});
  EXPECT_EQ(saved["result"], nullptr) << saved.dump();
  auto after = launcher.Call("GetSettings")["result"];
  EXPECT_EQ(after["theme"], "gilded-midnight");
  EXPECT_EQ(after["themeChosen"], true);
  EXPECT_EQ(after["countdownSeconds"], 30);
  EXPECT_EQ(after["environment"], "test");
  EXPECT_EQ(after["boxStaggerOffsetPx"], 0);

  // Download preferences, kept within their ranges; the others stay.
  for (const auto& [transfers, limit, wantTransfers, wantLimit] :
       {std::tuple{0, -5, 1, 0}, std::tuple{12, 2500, 8, 2500}}) {
    EXPECT_EQ(launcher.Call("SaveDownloadPreferences", {transfers, limit})["result"], nullptr);
    after = launcher.Call("GetSettings")["result"];
    EXPECT_EQ(after["downloadTransfers"], wantTransfers);
    EXPECT_EQ(after["downloadLimitKBps"], wantLimit);
    EXPECT_EQ(after["theme"], "gilded-midnight");
  }

  auto onDisk = json::parse(dir.Read("settings.json"));
  EXPECT_EQ(onDisk["theme"], "gilded-midnight");
  EXPECT_EQ(onDisk["downloadLimitKBps"], 2500);
}

TEST(Bridge, RefusesMissingTokenAndForeignHost) {
  testing::TempDir dir;
  Launcher launcher(dir.Path());
  ASSERT_NE(launcher.port, 0) << launcher.firstLine;
  auto c = launcher.Client();
  const std::string body = R"({"method":"GetVersion","args":[]})";

  auto noToken = c.Post("/api/call", body, "application/json");
  ASSERT_TRUE(noToken);
  EXPECT_EQ(noToken->status, 403);

  auto wrongToken = c.Post("/api/call", {{"Authorization", "Bearer " + std::string(32, '0')}}, body,
                           "application/json");
  EXPECT_EQ(wrongToken->status, 403);

  auto foreignHost = c.Post("/api/call",
                            {{"Authorization", "Bearer " + launcher.token},
                             {"Host", "evil.example:" + std::to_string(launcher.port)}},
                            body, "application/json");
  EXPECT_EQ(foreignHost->status, 403);

  EXPECT_EQ(c.Get("/api/events")->status, 403);

  // The interface's files load without the token (a reloaded page has none in
  // its address) and set no cookie: no cookie authorises anything.
  for (const std::string& target : {std::string("/"), "/?token=" + launcher.token}) {
    auto page = c.Get(target.c_str());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200) << target;
    EXPECT_FALSE(page->has_header("Set-Cookie")) << target;
    EXPECT_TRUE(page->get_header_value("Access-Control-Allow-Origin").empty());
  }
  auto withCookie =
      c.Post("/api/call",
             {{"Cookie", "herald_session_" + std::to_string(launcher.port) + "=" + launcher.token}},
             body, "application/json");
  EXPECT_EQ(withCookie->status, 403);

  // The token in the address authorises page loads only, never calls.
  auto callWithQuery =
      c.Post(("/api/call?token=" + launcher.token).c_str(), body, "application/json");
  EXPECT_EQ(callWithQuery->status, 403);
}

TEST(Bridge, BadInputGetsAnErrorAndServingGoesOn) {
  testing::TempDir dir;
  Launcher launcher(dir.Path());
  ASSERT_NE(launcher.port, 0) << launcher.firstLine;
  auto c = launcher.Client();
  httplib::Headers auth{{"Authorization", "Bearer " + launcher.token}};

  struct Case {
    std::string body;
    int status;
  } cases[] = {
      {"{not json", 400},
      {"[1,2]", 400},
      {R"({"method": 5})", 400},
      {R"({"method":"NoSuchThing","args":[]})", 200},
      {R"({"method":"SavePreferences","args":["x"]})", 200},
      {R"({"method":"SavePreferences","args":["a",1,true,15,"live",true,true,40]})", 200},
      {R"({"method":"SavePreferences","args":["a",false,true,1.5,"live",true,true,40]})", 200},
      {R"({"method":"SavePreferences","args":["a",false,true,99999999999,"live",true,true,40]})",
       200},
      {std::string(2 << 20, ' '), 413},
  };
  for (const auto& k : cases) {
    auto res = c.Post("/api/call", auth, k.body, "application/json");
    ASSERT_TRUE(res) << k.body.substr(0, 60);
    EXPECT_EQ(res->status, k.status) << k.body.substr(0, 60);
    auto answer = json::parse(res->body, nullptr, false);
    EXPECT_TRUE(answer.contains("error")) << k.body.substr(0, 60) << " -> " << res->body;
  }
  EXPECT_EQ(launcher.Call("NoSuchThing")["error"], "unknown method \"NoSuchThing\"");
  EXPECT_EQ(launcher.Call("GetVersion")["result"], "dev") << "the bridge still serves";
  EXPECT_FALSE(std::filesystem::exists(dir / "settings.json")) << "refused calls write nothing";
}

TEST(Bridge, StreamsEventsAndHandsOverOnSecondStart) {
  testing::TempDir dir;
  Launcher first(dir.Path());
  ASSERT_NE(first.port, 0) << first.firstLine;

  // A second start with the same settings folder hands over and ends with status 0.
  testing::ChildProcess second(testing::LauncherPath(), {"--serve"},
                               {{"HERALD_SETTINGS_DIR", dir.Path().string()},
                                {"XDG_CONFIG_HOME", (dir / "xdg").string()},
                                {"APPDATA", (dir / "xdg").string()}});
  EXPECT_EQ(second.Wait(20s), 0);
  EXPECT_FALSE(second.ReadLine(100ms).has_value()) << "the second start serves nothing";
  auto log = dir.Read("logs/herald.log");
  EXPECT_NE(log.find("window: second launcher start; bringing this window forward"),
            std::string::npos)
      << log;

  // The event stream delivers the event of a configuration refresh.
  auto c = first.Client();
  std::string received;
  std::thread refresher([&first] {
    std::this_thread::sleep_for(300ms);
    first.Call("RefreshConfig");
  });
  c.Get("/api/events", {{"Authorization", "Bearer " + first.token}},
        [&](const char* data, size_t n) {
          received.append(data, n);
          return received.find("event: config:updated") == std::string::npos ||
                 received.find("\n\n", received.find("event: config:updated")) == std::string::npos;
        });
  refresher.join();
  EXPECT_NE(received.find("event: config:updated\ndata: {\"source\":"), std::string::npos)
      << received;
}

TEST(Bridge, ReportsTheConfigurationFromTheConfiguredAddress) {
  testing::ScriptedServer server;
  server.Route(
      "/launcher_config.json",
      testing::ScriptedResponse{.body = R"({"server":{"live":{"host":"live.carvossa.test:5999",
                     "manifestUrl":"https://patch.carvossa.test/manifest_live.json"}}})"});
  testing::TempDir dir;
  Launcher launcher(dir.Path(), {{"HERALD_CONFIG_URL", server.URL("/launcher_config.json")}});
  ASSERT_NE(launcher.port, 0) << launcher.firstLine;

  // The start-up load runs in the background; wait for its result.
  json status;
  for (int i = 0; i < 100; ++i) {
    status = launcher.Call("GetConfigStatus")["result"];
    if (status["source"] != "default") break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(status["source"], "remote");
  EXPECT_EQ(status["message"], "development build; minimum version check skipped");
  EXPECT_FALSE(status["fetchedAt"].get<std::string>().empty());

  auto envs = launcher.Call("GetEnvironments")["result"];
  ASSERT_EQ(envs.size(), 2u) << envs.dump();
  EXPECT_EQ(envs[0]["key"], "live");
  EXPECT_EQ(envs[0]["configured"], true);
  EXPECT_EQ(envs[1]["key"], "test");
  EXPECT_EQ(envs[1]["configured"], false);
  EXPECT_TRUE(
      std::filesystem::exists(dir / "xdg" / "TheGildedHerald" / "launcher_config.remote.json"));

  // A document that fails validation never replaces the good one or the cache.
  server.Route("/launcher_config.json",
               testing::ScriptedResponse{
                   .body = R"({"server":{"live":{"manifestUrl":"http://insecure.test/m.json"}}})"});
  auto refreshed = launcher.Call("RefreshConfig")["result"];
  EXPECT_EQ(refreshed["status"]["source"], "cache");
  EXPECT_EQ(refreshed["config"]["server"]["live"]["manifestUrl"],
            "https://patch.carvossa.test/manifest_live.json");
}

}  // namespace
}  // namespace herald
