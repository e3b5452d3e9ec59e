// The holders of a file on Linux: other processes that have it open, run it
// or map it, found by file identity.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/file_holders.h"
#include "platform/syserror.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace herald::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string describe(const std::vector<FileHolder>& holders) {
  std::string out;
  for (const auto& h : holders) out += h.name + "(" + std::to_string(h.pid) + ") ";
  return out;
}

// Polls until `pid` is listed under `name` (a child that execs changes its
// name once), and returns what was last seen.
std::optional<FileHolder> waitForHolder(const fs::path& path, long pid, const std::string& name,
                                        std::string& lastSeen) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto holders = FileHolders(path);
    if (!holders) {
      lastSeen = holders.error().Text();
    } else {
      lastSeen = describe(*holders);
      for (const auto& h : *holders) {
        if (static_cast<long>(h.pid) == pid && h.name == name) return h;
      }
    }
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

// A copy of the sleep program under a name of our own, so the file is not
// shared with anything else on the machine.
fs::path copyOfSleep(const testing::TempDir& dir) {
  const fs::path copy = dir / "holder-sleep";
  fs::copy_file("/bin/sleep", copy);
  fs::permissions(copy, fs::perms::owner_all);
  return copy;
}

TEST(FileHolders, ListsAProcessThatHasTheFileOpenOrRunsIt) {
  testing::TempDir dir;
  const fs::path data = dir.Write("data.bin", "held");
  const fs::path program = copyOfSleep(dir);
  struct Case {
    const char* what;
    fs::path held;
    std::string program;
    std::vector<std::string> args;
    std::string name;
  } cases[] = {
      // The shell opens the file as descriptor 3 and becomes sleep, which keeps it.
      {"open descriptor",
       data,
       "/bin/sh",
       {"-c", "exec 3<\"$0\"; exec sleep 60", data.string()},
       "sleep"},
      {"running executable", program, program.string(), {"60"}, "holder-sleep"},
  };
  for (const auto& c : cases) {
    testing::ChildProcess child(c.program, c.args);
    ASSERT_TRUE(child.Started()) << c.what;
    std::string seen;
    EXPECT_TRUE(waitForHolder(c.held, child.Pid(), c.name, seen))
        << c.what << ": pid " << child.Pid() << " not listed as " << c.name << "; saw " << seen;
  }
}

TEST(FileHolders, ListsAProcessThatOnlyMapsTheFile) {
  // Started through the dynamic loader, the program is mapped but neither
  // open nor the process's executable: only its mappings name it.
  const fs::path loader = "/lib64/ld-linux-x86-64.so.2";
  if (!fs::exists(loader)) GTEST_SKIP() << "no dynamic loader at " << loader;
  testing::TempDir dir;
  const fs::path program = copyOfSleep(dir);
  testing::ChildProcess child(loader.string(), {program.string(), "60"});
  ASSERT_TRUE(child.Started());
  std::string seen;
  EXPECT_TRUE(waitForHolder(program, child.Pid(), "ld-linux-x86-64", seen))
      << "pid " << child.Pid() << " not listed; saw " << seen;
}

TEST(FileHolders, FailsForAMissingFile) {
  testing::TempDir dir;
  auto missing = FileHolders(dir / "missing.txt");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(IsNotExist(missing.error())) << missing.error().Text();
}

}  // namespace
}  // namespace herald::platform
