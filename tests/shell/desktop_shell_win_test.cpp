// The Windows window shell in a system without a browser engine (a fresh
// wine prefix): it says so before any hook runs, so the launcher can fall
// back to the default browser.
#include <windows.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/scope_exit.h"
#include "base/strings.h"
#include "platform/file.h"
#include "shell/desktop_shell.h"
#include "shell/win/browser_engine_win.h"
#include "support/temp_dir.h"

namespace herald::shell {
namespace {

TEST(DesktopShellWin, WithoutABrowserEngineNothingStarts) {
  if (win::FindBrowserEngine()) GTEST_SKIP() << "this system has a browser engine";
  bridge::BindingTable table;
  bool hookRan = false;
  Hooks hooks{.startup = [&](std::shared_ptr<Shell>) { hookRan = true; },
              .shutdown = [&] { hookRan = true; }};
  Status ran = RunDesktopShell(table, hooks, WindowDescription{});
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().Text(),
            "no browser engine for the launcher window (Microsoft Edge or Google Chrome is not "
            "installed)");
  EXPECT_FALSE(hookRan);
}

// Installers register the engine under App Paths as a plain string, in
// quotes, or as an expandable string naming an environment variable; every
// form is found. Runs only where no engine is registered (a fresh wine
// prefix), and removes its registration afterwards.
TEST(DesktopShellWin, FindsTheEngineHoweverItsPathIsRegistered) {
  if (win::FindBrowserEngine()) GTEST_SKIP() << "this system has a browser engine";
  testing::TempDir dir;
  const auto program = dir.Write("Edge/msedge.exe", "stand-in");
  const std::wstring key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";
  ASSERT_TRUE(
      ::SetEnvironmentVariableW(L"HERALD_TEST_ENGINE_DIR", (dir / "Edge").wstring().c_str()));
  struct Case {
    const char* name;
    DWORD type;
    std::wstring value;
  } cases[] = {
      {"plain", REG_SZ, program.wstring()},
      {"quoted", REG_SZ, L"\"" + program.wstring() + L"\""},
      {"expandable", REG_EXPAND_SZ, L"%HERALD_TEST_ENGINE_DIR%\\msedge.exe"},
  };
  for (const Case& c : cases) {
    HKEY opened = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    const auto bytes = static_cast<DWORD>((c.value.size() + 1) * sizeof(wchar_t));
    ASSERT_EQ(::RegSetValueExW(opened, nullptr, 0, c.type,
                               reinterpret_cast<const BYTE*>(c.value.c_str()), bytes),
              ERROR_SUCCESS);
    ::RegCloseKey(opened);
    const auto found = win::FindBrowserEngine();
    ::RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
    ASSERT_TRUE(found.has_value()) << c.name;
    EXPECT_EQ(found->name, "Microsoft Edge") << c.name;
    EXPECT_TRUE(std::filesystem::equivalent(found->program, program)) << c.name;
  }
}

// What a stand-in engine at `folder` recorded when it was started: its
// arguments, one a line. Waits up to 10 s for the record.
std::vector<std::string> recordedArguments(const std::filesystem::path& folder) {
  for (int i = 0; i < 1000; ++i) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = PathText(entry.path().filename());
      if (!name.starts_with("started-") || name.ends_with(".tmp")) continue;
      std::vector<std::string> lines;
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      return lines;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

// The launcher's own window: the engine registered as Edge is started with
// the start page as an app, a profile folder of its own and the window's
// size; the interface is reached through the page it was given, and the
// shell ends once that page has gone.
TEST(DesktopShellWin, StartsTheEngineAsAnAppWindowAndEndsWithItsPage) {
  using namespace std::chrono_literals;
  if (win::FindBrowserEngine()) GTEST_SKIP() << "this system has a browser engine";
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "Edge");
  std::filesystem::create_directories(dir / "state");
  const std::filesystem::path engine = dir / "Edge" / "msedge.exe";
  std::filesystem::copy_file(HERALD_STAND_IN_ENGINE, engine);
  const std::wstring key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";
  HKEY opened = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &opened, nullptr),
            ERROR_SUCCESS);
  const std::wstring value = engine.wstring();
  ::RegSetValueExW(opened, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(opened);

  bridge::BindingTable table;
  std::mutex mu;
  std::shared_ptr<Shell> running;
  std::atomic<bool> shutDown{false};
  Hooks hooks{.startup =
                  [&](std::shared_ptr<Shell> shell) {
                    std::lock_guard lock(mu);
                    running = std::move(shell);
                  },
              .shutdown = [&] { shutDown = true; }};
  auto ran = std::async(std::launch::async, [&] {
    return RunDesktopShell(table, hooks,
                           {.width = 1000, .height = 640, .stateFolder = dir / "state"});
  });
  // A check that fails below never leaves the shell serving.
  ScopeExit quit([&] {
    std::lock_guard lock(mu);
    if (running) running->Quit();
  });
  const std::vector<std::string> args = recordedArguments(dir / "Edge");
  ::RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
  ASSERT_EQ(args.size(), 5u);
  std::string page = PathText(dir / "state" / "open-launcher.html");
  for (char& c : page) c = c == '\\' ? '/' : c;
  EXPECT_EQ(args[0], "--app=file:///" + page);
  EXPECT_EQ(args[1], "--user-data-dir=" + PathText(dir / "state" / "browser"));
  EXPECT_EQ(std::vector<std::string>(args.begin() + 2, args.end()),
            (std::vector<std::string>{"--no-first-run", "--no-default-browser-check",
                                      "--window-size=1000,640"}));

  // The page the engine was given leads to the interface, with its token.
  auto startPage = platform::ReadFile(dir / "state" / "open-launcher.html");
  ASSERT_TRUE(startPage);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(*startPage, m,
                                std::regex(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))")));
  // The window's page opens its event stream (which says nothing until its
  // first event or heartbeat); the shell ends only once a page was there.
  httplib::Client events("127.0.0.1", std::stoi(m[1]));
  std::thread stream([&, token = m[2].str()] {
    events.Get("/api/events", {{"Authorization", "Bearer " + token}},
               [](const char*, std::size_t) { return true; });
  });
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(ran.wait_for(0ms), std::future_status::timeout) << "the page is still there";
  events.stop();  // the window closes
  stream.join();
  ASSERT_EQ(ran.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(ran.get());
  EXPECT_TRUE(shutDown);
}

}  // namespace
}  // namespace herald::shell
