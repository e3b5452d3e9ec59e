// The launcher from outside, as another local user, a hostile page or a
// stuck first launcher would meet it.
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "e2e/served_launcher.h"
#include "loopback/raw_client.h"
#include "support/child_process.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

namespace herald {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::map<std::string, std::string> launcherEnv(const testing::TempDir& dir) {
  return testing::LauncherEnv(dir / "settings");
}

using Served = testing::ServedLauncher;

// Runs the launcher through sh so its standard error joins standard output.
std::string runJoined(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env,
                      std::chrono::milliseconds limit, std::optional<int>* status = nullptr) {
  std::vector<std::string> shArgs{"-c", "exec \"$0\" \"$@\" 2>&1", testing::LauncherPath()};
  shArgs.insert(shArgs.end(), args.begin(), args.end());
  testing::ChildProcess child("/bin/sh", shArgs, env);
  std::string out;
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    auto line =
        child.ReadLine(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
    if (!line) break;
    out += *line + "\n";
  }
  auto st = child.Wait(1s);
  if (status != nullptr) *status = st;
  return out;
}

TEST(Hardening, WindowModeKeepsTheTokenOutOfArgumentsAndChildrenGetCleanSignals) {
  testing::TempDir dir;
  const auto record = dir / "xdg-open.txt";
  dir.Write("bin/xdg-open",
            // Builtins only: a forked grep would read the shell's mask while
            // the shell forks, which blocks nearly every signal for a moment.
            "#!/bin/sh\n{ printf '%s\\n' \"$@\"; while IFS= read -r line; do case $line in "
            "SigBlk*|SigIgn*) printf '%s\\n' \"$line\";; esac; done < /proc/$$/status; } > " +
                record.string() + ".tmp && mv " + record.string() + ".tmp " + record.string() +
                "\n");
  std::filesystem::permissions(dir / "bin/xdg-open", std::filesystem::perms::owner_all);
  auto env = launcherEnv(dir);
  env["DISPLAY"] = ":99";
  env["PATH"] = (dir / "bin").string() + ":" + std::getenv("PATH");
  testing::ChildProcess launcher(testing::LauncherPath(), {}, env);
  for (int i = 0; i < 100 && !std::filesystem::exists(record); ++i)
    std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(std::filesystem::exists(record)) << "the page was not opened";

  const std::string recorded = dir.Read("xdg-open.txt");
  EXPECT_EQ(recorded.find("token"), std::string::npos) << recorded;
  const auto page = dir / "settings" / "open-launcher.html";
  EXPECT_NE(recorded.find(page.string()), std::string::npos) << recorded;
  struct stat st {};
  ASSERT_EQ(::stat(page.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(dir.Read("settings/open-launcher.html").find("/?token="), std::string::npos);
  // The launcher blocks termination signals in its own threads; its children
  // must not inherit that, nor any ignored signal.
  EXPECT_NE(recorded.find("SigBlk:\t0000000000000000"), std::string::npos) << recorded;
  // (Signals 32 and 33 belong to the C library's threads and stay as it sets them.)
  const auto ignored = recorded.find("SigIgn:\t");
  ASSERT_NE(ignored, std::string::npos) << recorded;
  EXPECT_EQ(std::stoull(recorded.substr(ignored + 8, 16), nullptr, 16) & 0x7fffffffULL, 0u)
      << recorded;
  EXPECT_FALSE(launcher.ReadLine(300ms).has_value()) << "nothing on standard output";
  EXPECT_EQ(launcher.Terminate(5s), 0);
  EXPECT_FALSE(std::filesystem::exists(page)) << "the page goes with the launcher";
}

// In browser mode the page is opened once per start and once per hand-over,
// never because a page loaded: a page load that opened the page again would
// open tabs without end.
TEST(Hardening, BrowserModeOpensItsPageOnlyWhenAsked) {
  testing::TempDir dir;
  const auto record = dir / "opened.txt";
  dir.Write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + record.string() + "\n");
  std::filesystem::permissions(dir / "bin/xdg-open", std::filesystem::perms::owner_all);
  std::map<std::string, std::string> env{
      {"DISPLAY", ":99"}, {"PATH", (dir / "bin").string() + ":" + std::getenv("PATH")}};
  Served launcher(dir / "settings", env);
  ASSERT_NE(launcher.port, 0) << launcher.firstLine;
  const auto opened = [&] {
    std::this_thread::sleep_for(1500ms);  // a stray opening would have happened by now
    return std::filesystem::exists(record) ? std::ranges::count(dir.Read("opened.txt"), '\n') : 0;
  };
  auto c = launcher.Client();
  const auto loadThePage = [&] {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(c.Get("/")->status, 200);
  };
  loadThePage();
  EXPECT_EQ(opened(), 0) << "--serve opens nothing by itself";

  testing::ChildProcess second(testing::LauncherPath(), {"--serve"},
                               testing::LauncherEnv(dir / "settings", env));
  EXPECT_EQ(second.Wait(20s), 0);
  EXPECT_EQ(opened(), 1) << "a second start opens the page once";
  loadThePage();
  EXPECT_EQ(opened(), 1) << "page loads open nothing";
}

// Local programs that load the interface's public page and then keep their
// connections open earn none of the places kept for the page: every call that
// carries the token is still answered.
TEST(Hardening, ProgramsThatLoadThePageCannotCrowdOutTheCalls) {
  testing::TempDir dir;
  Served launcher(dir / "settings");
  ASSERT_NE(launcher.port, 0);
  const std::string load =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(launcher.port) + "\r\n\r\n";
  std::atomic<bool> stop{false};
  std::thread crowd([&] {
    std::vector<std::unique_ptr<loopback::RawClient>> clients;
    while (!stop) {
      std::erase_if(clients, [](const auto& c) { return c->Closed(); });
      while (clients.size() < 40) {
        clients.push_back(std::make_unique<loopback::RawClient>(launcher.port));
        clients.back()->Send(load);
      }
      std::this_thread::sleep_for(1ms);
    }
  });
  std::this_thread::sleep_for(500ms);
  int answered = 0;
  for (int i = 0; i < 30; ++i) {
    const json answer = launcher.Call("GetVersion");
    if (answer.value("result", "") == "dev") {
      ++answered;
    } else {
      ADD_FAILURE() << "call " << i << ": " << answer.dump();
    }
  }
  stop = true;
  crowd.join();
  EXPECT_EQ(answered, 30);
}

// A page on another local port may get hold of every cookie the browser keeps
// for 127.0.0.1, and may guess or learn the token's form: only the token in the
// Authorization header, sent from our own origin, gets through.
TEST(Hardening, PagesOnOtherPortsCannotCall) {
  testing::TempDir dir;
  Served launcher(dir / "settings");
  ASSERT_NE(launcher.port, 0);
  testing::ScriptedServer other;  // another program's page on this machine
  const std::string otherOrigin = "http://127.0.0.1:" + std::to_string(other.Port());
  const std::string ownOrigin = "http://127.0.0.1:" + std::to_string(launcher.port);
  auto c = launcher.Client();
  const std::string body =
      R"({"method":"SavePreferences","args":["x",true,true,15,"live",true,true,40]})";
  const std::string bearer = "Bearer " + launcher.token;
  const std::string cookie =
      "herald_session_" + std::to_string(launcher.port) + "=" + launcher.token;

  struct Case {
    const char* name;
    httplib::Headers headers;
    const char* type;
  } forged[] = {
      {"a cookie alone", {{"Cookie", cookie}, {"Origin", ownOrigin}}, "application/json"},
      {"the token from another origin",
       {{"Authorization", bearer}, {"Origin", otherOrigin}},
       "application/json"},
      {"the token from the same site",
       {{"Authorization", bearer}, {"Sec-Fetch-Site", "same-site"}},
       "application/json"},
      {"a form post", {{"Authorization", bearer}}, "text/plain"},
  };
  for (const auto& f : forged) {
    auto res = c.Post("/api/call", f.headers, body, f.type);
    ASSERT_TRUE(res) << f.name;
    EXPECT_EQ(res->status, 403) << f.name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "settings" / "settings.json"));
  auto own =
      c.Post("/api/call",
             {{"Authorization", bearer}, {"Origin", ownOrigin}, {"Sec-Fetch-Site", "same-origin"}},
             R"({"method":"GetVersion","args":[]})", "application/json");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->status, 200);
}

TEST(Hardening, DeeplyNestedBodyIsRefusedAndServingGoesOn) {
  testing::TempDir dir;
  Served launcher(dir / "settings");
  ASSERT_NE(launcher.port, 0);
  auto c = launcher.Client();
  httplib::Headers auth{{"Authorization", "Bearer " + launcher.token}};
  const std::string body = R"({"method":"GetVersion","args":)" + std::string(500000, '[') +
                           std::string(500000, ']') + "}";
  auto res = c.Post("/api/call", auth, body, "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_NE(res->body.find("nested deeper than 64 levels"), std::string::npos) << res->body;
  auto again =
      c.Post("/api/call", auth, R"({"method":"GetVersion","args":[]})", "application/json");
  ASSERT_TRUE(again);
  EXPECT_EQ(json::parse(again->body)["result"], "dev");
}

TEST(Hardening, LateSubscriberLearnsTheStartupLoadAndQuitIgnoresIdleConnections) {
  testing::TempDir dir;
  Served launcher(dir / "settings");
  ASSERT_NE(launcher.port, 0);
  std::this_thread::sleep_for(500ms);  // the start-up load is long done
  auto c = launcher.Client();
  c.set_keep_alive(true);
  std::string received;
  c.Get("/api/events", {{"Authorization", "Bearer " + launcher.token}},
        [&](const char* data, size_t n) {
          received.append(data, n);
          return received.find("\n\n") == std::string::npos;
        });
  EXPECT_TRUE(received.starts_with("event: config:updated\ndata: {\"source\":")) << received;

  // A browser keeps its connection open after a call; quitting must not wait for it.
  auto res = c.Post("/api/call", {{"Authorization", "Bearer " + launcher.token}},
                    R"({"method":"GetVersion","args":[]})", "application/json");
  ASSERT_TRUE(res);
  const auto before = Clock::now();
  EXPECT_EQ(launcher.Process().Terminate(3s), 0);
  EXPECT_LT(Clock::now() - before, 2s);
}

TEST(Hardening, FrozenFirstLauncherMakesTheSecondGiveUpAndLeave) {
  testing::TempDir dir;
  Served first(dir / "settings");
  ASSERT_NE(first.port, 0);
  ASSERT_EQ(::kill(static_cast<pid_t>(first.Process().Pid()), SIGSTOP), 0);
  const auto before = Clock::now();
  std::optional<int> status;
  const std::string out = runJoined({"--serve"}, launcherEnv(dir), 20s, &status);
  ::kill(static_cast<pid_t>(first.Process().Pid()), SIGCONT);
  EXPECT_LT(Clock::now() - before, 12s);
  EXPECT_EQ(status, 0);
  EXPECT_NE(
      out.find(
          "Error: startup: single instance: another launcher holds the lock but does not answer"),
      std::string::npos)
      << out;
  EXPECT_EQ(out.find("listening on"), std::string::npos) << out;
}

TEST(Hardening, NoSettingsFolderIsReportedWithoutServing) {
  testing::TempDir dir;
  auto env = launcherEnv(dir);
  env["HERALD_SETTINGS_DIR"] = "";
  env["XDG_CONFIG_HOME"] = "relative/config";  // no per-user folder can be made
  std::optional<int> status;
  const std::string out = runJoined({"--serve"}, env, 20s, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("Error: "), std::string::npos) << out;
  EXPECT_EQ(out.find("listening on"), std::string::npos) << out;
}

}  // namespace
}  // namespace herald
