// SIGTERM ends a serving launcher cleanly, with exit status 0.
#include <gtest/gtest.h>

#include <regex>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace herald {
namespace {

using namespace std::chrono_literals;

// Starts the launcher with --serve in a temporary folder, checks its first line is a loopback
// address with a 32-digit hex token, ends it through Terminate expecting status 0, then finds the
// startup line with version and platform in its log.
TEST(Termination, SigtermEndsTheLauncherWithStatusZero) {
  testing::TempDir dir;
  testing::ChildProcess launcher(
      testing::LauncherPath(), {"--serve"},
      {{"HERALD_SETTINGS_DIR", dir.Path().string()},
       {"XDG_CONFIG_HOME", (dir / "xdg").string()},
       {"HERALD_CONFIG_URL", "file:///nonexistent/launcher_config.json"}});
  auto line = launcher.ReadLine(20s);
  ASSERT_TRUE(line.has_value());
  EXPECT_TRUE(std::regex_match(
      *line, std::regex(R"(listening on http://127\.0\.0\.1:\d+/\?token=[0-9a-f]{32})")))
      << *line;
  EXPECT_EQ(launcher.Terminate(10s), 0);
  auto log = dir.Read("logs/herald.log");
  EXPECT_NE(log.find("startup: version dev, linux/amd64"), std::string::npos) << log;
}

}  // namespace
}  // namespace herald
