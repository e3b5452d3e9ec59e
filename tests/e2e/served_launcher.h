// The launcher as the end-to-end tests drive it: started with --serve in a
// test's folder, its port and token read from the listening line.
#pragma once

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child_process.h"

namespace herald::testing {

// The environment that keeps a launcher inside `settingsDir`: the per-user
// folder, and the configuration layers and cache below it, with no remote
// configuration unless `env` names one.
inline std::map<std::string, std::string> LauncherEnv(const std::filesystem::path& settingsDir,
                                                      std::map<std::string, std::string> env = {}) {
  env["HERALD_SETTINGS_DIR"] = settingsDir.string();
  env["XDG_CONFIG_HOME"] = (settingsDir / "xdg").string();
  env["APPDATA"] = (settingsDir / "xdg").string();  // the same folder on Windows
  env.emplace("HERALD_CONFIG_URL", "file:///nonexistent/launcher_config.json");
  return env;
}

class ServedLauncher {
 public:
  using json = nlohmann::ordered_json;

  // Starts the launcher at `program` (the built one unless a test placed a
  // copy elsewhere, with its own files beside it).
  explicit ServedLauncher(const std::filesystem::path& settingsDir,
                          std::map<std::string, std::string> env = {},
                          const std::string& program = LauncherPath()) {
    using namespace std::chrono_literals;
    process_ = std::make_unique<ChildProcess>(program, std::vector<std::string>{"--serve"},
                                              LauncherEnv(settingsDir, std::move(env)));
    auto line = process_->ReadLine(20s);
    if (!line) return;
    firstLine = *line;
    std::smatch m;
    static const std::regex re(R"(^listening on http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+)$)");
    if (std::regex_match(firstLine, m, re)) {
      port = std::stoi(m[1]);
      token = m[2];
    }
  }

  httplib::Client Client() const {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(std::chrono::seconds(10));
    return c;
  }

  // Calls a bound operation with the token; returns the answer's JSON.
  json Call(const std::string& method, json args = json::array()) const {
    auto c = Client();
    auto res = c.Post("/api/call", {{"Authorization", "Bearer " + token}},
                      json{{"method", method}, {"args", args}}.dump(), "application/json");
    if (!res) return json{{"transport", httplib::to_string(res.error())}};
    auto body = json::parse(res->body, nullptr, false);
    body["status"] = res->status;
    return body;
  }

  ChildProcess& Process() { return *process_; }

  std::string firstLine;
  int port = 0;
  std::string token;

 private:
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace herald::testing
