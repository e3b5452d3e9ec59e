// A launcher stamped v1.0.0, started in browser mode with HERALD_LATEST_URL
// at a loopback release, installs the newer build over itself: the new
// process comes up in browser mode again and removes the previous build.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <map>
#include <regex>
#include <thread>

#include "crypto/sha256.h"
#include "e2e/served_launcher.h"
#include "platform/file.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

namespace herald::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

// The pids of the running processes whose program is `program`.
std::vector<pid_t> processesOf(const fs::path& program) {
  std::vector<pid_t> pids;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code linkErr;
    if (fs::read_symlink(entry.path() / "exe", linkErr) == program) pids.push_back(std::stoi(name));
  }
  return pids;
}

json call(int port, const std::string& token, const std::string& method) {
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(10s);
  auto res = c.Post("/api/call", {{"Authorization", "Bearer " + token}},
                    json{{"method", method}, {"args", json::array()}}.dump(), "application/json");
  if (!res) return json{{"transport", httplib::to_string(res.error())}};
  return json::parse(res->body, nullptr, false);
}

// A launcher stamped v1.0.0 installed in a temporary folder, and a loopback
// release that offers `newBuild` as version 2.0.0.
struct UpdateScene {
  explicit UpdateScene(const std::string& newBuild, const std::string& notes = "") {
    fs::create_directories(program.parent_path());
    fs::copy_file(HERALD_STAMPED_LAUNCHER, program);
    installed = fs::canonical(program);
    previous = installed;
    previous += ".old";
    const std::string programPath = "/releases/download/2.0.0/TheGildedHerald-linux-x86_64";
    server.Route(programPath, {.body = newBuild});
    latest = {{"schemaVersion", 1},
              {"version", "2.0.0"},
              {"url", server.URL(programPath)},
              {"sha256", crypto::Sha256Hex(newBuild)},
              {"size", newBuild.size()},
              {"publishedAt", "2026-12-15T00:00:00Z"},
              {"notes", notes}};
    server.Route("/launcher_latest_linux.json", {.body = latest.dump()});
  }

  // The environment that points a launcher at the release.
  std::map<std::string, std::string> Env() const {
    return {{"HERALD_LATEST_URL", server.URL("/launcher_latest_linux.json")}};
  }

  TempDir dir;
  fs::path program = dir / "exe" / "TheGildedHerald";
  fs::path installed;  // the program's canonical path
  fs::path previous;   // where the installation keeps the running build
  ScriptedServer server;
  json latest;
};

TEST(SelfUpdate, TheLauncherInstallsTheNewerBuildAndTheNewProcessComesUp) {
  // The newer build is the development launcher, so its version shows the swap.
  const std::string newBuild = *platform::ReadFile(LauncherPath());
  UpdateScene scene(newBuild, "Faster patching.");
  TempDir& dir = scene.dir;
  const fs::path& installed = scene.installed;

  ServedLauncher old(dir / "settings", scene.Env(), scene.program.string());
  ASSERT_NE(old.port, 0) << old.firstLine;
  json checked = old.Call("CheckForUpdate");
  ASSERT_TRUE(checked.contains("result")) << checked.dump();
  EXPECT_EQ(checked["result"]["available"], true);
  EXPECT_EQ(checked["result"]["current"], "v1.0.0");
  EXPECT_EQ(checked["result"]["latest"]["version"], "2.0.0");

  // A check in flight that waits on a slow server does not hold the closing
  // launcher open: it is cancelled when the installation asks it to close.
  scene.server.Route("/launcher_latest_linux.json",
                     {.body = scene.latest.dump(), .headerDelay = 40s});
  auto slow = std::async(std::launch::async, [&old] { return old.Call("CheckForUpdate"); });
  std::this_thread::sleep_for(300ms);

  // The answer may be cut off by the launcher's own exit; a refusal is not.
  const auto applyAt = std::chrono::steady_clock::now();
  json applied = old.Call("ApplyUpdate");
  EXPECT_FALSE(applied.contains("error")) << applied.dump();
  EXPECT_EQ(old.Process().Wait(30s), 0) << "the old launcher ends";
  EXPECT_LT(std::chrono::steady_clock::now() - applyAt, 20s) << "without waiting for the check";
  slow.wait();

  // The new process shares the old one's output and is in browser mode again.
  auto line = old.Process().ReadLine(30s);
  ASSERT_TRUE(line) << "the new launcher did not come up";
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      *line, m, std::regex(R"(^listening on http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+)$)")))
      << *line;
  EXPECT_EQ(std::stoi(m[1]), old.port) << "the page's address still reaches the launcher";
  const std::vector<pid_t> running = processesOf(installed);
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(call(std::stoi(m[1]), m[2], "GetVersion")["result"], "dev");
  EXPECT_EQ(*platform::ReadFile(installed), newBuild);
  const fs::path& previous = scene.previous;
  for (int i = 0; i < 500 && fs::exists(previous); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(fs::exists(previous)) << "the new start removes the previous build";
  EXPECT_TRUE(EntryNames(dir / "settings" / "updates").empty()) << "the staged build was moved";

  ::kill(running.front(), SIGTERM);
  for (int i = 0; i < 1000 && !processesOf(installed).empty(); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(processesOf(installed).empty());
}

// A published build that cannot run here (it ends at once, before it could
// say it runs) is rolled back: the previous build goes back in place and
// starts again, and the player learns why.
TEST(SelfUpdate, ABuildThatCannotRunIsRolledBackAndThePreviousOneStartsAgain) {
  const std::string broken = *platform::ReadFile("/bin/true");  // a valid program that ends at once
  UpdateScene scene(broken, "Broken.");
  TempDir& dir = scene.dir;
  const fs::path& installed = scene.installed;
  const std::string oldBuild = *platform::ReadFile(installed);

  ServedLauncher old(dir / "settings", scene.Env(), scene.program.string());
  ASSERT_NE(old.port, 0) << old.firstLine;
  ASSERT_EQ(old.Call("CheckForUpdate")["result"]["available"], true);
  json applied = old.Call("ApplyUpdate");
  EXPECT_FALSE(applied.contains("error")) << applied.dump();
  EXPECT_EQ(old.Process().Wait(60s), 0) << "the old launcher ends once it has rolled back";

  auto line = old.Process().ReadLine(30s);
  ASSERT_TRUE(line) << "the previous build did not start again";
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      *line, m, std::regex(R"(^listening on http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+)$)")))
      << *line;
  EXPECT_EQ(call(std::stoi(m[1]), m[2], "GetVersion")["result"], "v1.0.0");
  // The page that connects first hears why, though nothing listened when it was said.
  httplib::Client events("127.0.0.1", std::stoi(m[1]));
  events.set_read_timeout(10s);
  std::string heard;
  events.Get("/api/events", {{"Authorization", "Bearer " + m[2].str()}},
             [&](const char* data, size_t n) {
               heard.append(data, n);
               return heard.find("could not start on this computer") == std::string::npos;
             });
  EXPECT_NE(heard.find("event: update:failed\ndata: {\"message\":\"The update to version 2.0.0"),
            std::string::npos)
      << heard;
  EXPECT_EQ(*platform::ReadFile(installed), oldBuild);
  EXPECT_FALSE(fs::exists(scene.previous));
  const std::string log = *platform::ReadFile(dir / "settings" / "logs" / "herald.log");
  EXPECT_NE(log.find("The update to version 2.0.0 could not start on this computer, so the "
                     "launcher went back to version v1.0.0."),
            std::string::npos)
      << log;

  const std::vector<pid_t> running = processesOf(installed);
  ASSERT_EQ(running.size(), 1u);
  ::kill(running.front(), SIGTERM);
  for (int i = 0; i < 1000 && !processesOf(installed).empty(); ++i) {
    std::this_thread::sleep_for(10ms);
  }
}

// Kills at any moment of an installation: afterwards the executable is
// whole, the old build or the new one, and starting it gives a working
// launcher. HERALD_UPDATE_KILLS sets the number of kills (3 by default;
// scripts/update-kill-loop.sh runs many).
TEST(SelfUpdate, AKillAtAnyMomentLeavesALauncherThatStarts) {
  const char* configured = std::getenv("HERALD_UPDATE_KILLS");
  const int kills = configured != nullptr ? std::max(1, std::atoi(configured)) : 3;
  const std::string newBuild = *platform::ReadFile(LauncherPath());
  const std::string oldBuild = *platform::ReadFile(HERALD_STAMPED_LAUNCHER);
  for (int kill = 0; kill < kills; ++kill) {
    // Spread over the whole installation: download, renames, start, hand-off.
    const auto delay = std::chrono::milliseconds((kill * 733) % 4000);
    SCOPED_TRACE("kill " + std::to_string(kill) + " after " + std::to_string(delay.count()) +
                 " ms");
    UpdateScene scene(newBuild);
    const fs::path& installed = scene.installed;
    const fs::path& previous = scene.previous;
    const std::map<std::string, std::string> env = scene.Env();
    {
      ServedLauncher old(scene.dir / "settings", env, scene.program.string());
      ASSERT_NE(old.port, 0) << old.firstLine;
      ASSERT_EQ(old.Call("CheckForUpdate")["result"]["available"], true);
      auto applying = std::async(std::launch::async, [&old] { return old.Call("ApplyUpdate"); });
      std::this_thread::sleep_for(delay);
      // Every launcher of this folder, old or new, as a power cut would.
      const auto until = std::chrono::steady_clock::now() + 1500ms;
      while (std::chrono::steady_clock::now() < until) {
        ::kill(static_cast<pid_t>(old.Process().Pid()), SIGKILL);
        for (const fs::path& exe : {installed, previous}) {
          for (pid_t pid : processesOf(exe)) ::kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(20ms);
      }
      applying.wait();
    }

    ASSERT_TRUE(fs::exists(installed)) << "the executable is missing";
    const std::string now = *platform::ReadFile(installed);
    ASSERT_TRUE(now == oldBuild || now == newBuild) << "the executable is neither build";
    ServedLauncher again(scene.dir / "settings", env, scene.program.string());
    ASSERT_NE(again.port, 0) << again.firstLine;
    const json version = again.Call("GetVersion")["result"];
    EXPECT_EQ(version, now == oldBuild ? "v1.0.0" : "dev");
    ::kill(static_cast<pid_t>(again.Process().Pid()), SIGTERM);
    EXPECT_TRUE(again.Process().Wait(20s).has_value());
  }
}

}  // namespace
}  // namespace herald::testing
