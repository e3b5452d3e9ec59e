// The Windows window shell in a system without a browser engine (a fresh
// wine prefix): it says so before any hook runs, so the launcher can fall
// back to the default browser.
#include <gtest/gtest.h>

#include "shell/desktop_shell.h"
#include "shell/win/browser_engine_win.h"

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

}  // namespace
}  // namespace herald::shell
