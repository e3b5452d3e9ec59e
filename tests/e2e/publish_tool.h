// The operator toolkit as the end-to-end tests run it: herald-publish commands
// run to their end, and `herald-publish serve` over a test's folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"

namespace herald::testing {

inline const std::string kPublishTool = HERALD_PUBLISH_TOOL;

// Runs herald-publish to its end; returns its exit status and output.
inline std::pair<int, std::string> RunPublishTool(const std::vector<std::string>& args) {
  using namespace std::chrono_literals;
  ChildProcess tool(kPublishTool, args);
  std::string out;
  while (auto line = tool.ReadLine(60s)) out += *line + "\n";
  return {tool.Wait(60s).value_or(-1), out};
}

// `herald-publish serve <folder> --port 0`; `base` is its address
// ("http://127.0.0.1:<port>"), empty when it did not start.
class PublishServer {
 public:
  explicit PublishServer(const std::filesystem::path& folder)
      : process_(kPublishTool, {"serve", folder.string(), "--port", "0"}) {
    using namespace std::chrono_literals;
    auto first = process_.ReadLine(20s);
    std::smatch port;
    if (first && std::regex_search(*first, port, std::regex(R"(http://127\.0\.0\.1:(\d+)/)"))) {
      base = "http://127.0.0.1:" + port[1].str();
    }
  }

  ChildProcess& Process() { return process_; }

  std::string base;

 private:
  ChildProcess process_;
};

}  // namespace herald::testing
