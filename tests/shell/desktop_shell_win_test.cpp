// The Windows window shell in a system without a browser engine (a fresh
// wine prefix): it says so before any hook runs, so the launcher can fall
// back to the default browser.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace herald::shell
