// The launcher window's placement, the title bar's operations and the
// desktop actions.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/bindings.h"
#include "app/window_state.h"
#include "logging/logging.h"

namespace herald::app {
namespace {

using settings::WindowState;
using shell::WindowGeometry;

// Each case gives the stored placement before closing, the geometry now and the placement to
// store. A minimised window adds nothing, so the earlier value stays, even when there is none. A
// maximised window keeps a saved normal rectangle that lies inside the maximised area. Otherwise a
// normal size is centred on that area. With nothing saved, 1100x720 on 1920x1040 gives
// (1920-1100)/2 = 410 and (1040-720)/2 = 160. The saved 1200x800 on the monitor at x 1920 gives
// 1920 + (2560-1200)/2 = 2600 and (1400-800)/2 = 300.
TEST(NextWindowState, PlacementToSave) {
  const WindowState saved{100, 80, 1200, 800, false};
  struct Case {
    const char* name;
    std::optional<WindowState> before;
    WindowGeometry now;
    std::optional<WindowState> want;
  } cases[] = {
      {"normal", saved, {300, 200, 1000, 700, false, false}, WindowState{300, 200, 1000, 700}},
      {"minimised keeps the saved one", saved, {0, 0, 160, 28, false, true}, saved},
      {"minimised with nothing saved", std::nullopt, {0, 0, 160, 28, false, true}, std::nullopt},
      {"maximised over the saved one",
       saved,
       {0, 0, 1920, 1040, true, false},
       WindowState{100, 80, 1200, 800, true}},
      {"maximised with nothing saved",
       std::nullopt,
       {0, 0, 1920, 1040, true, false},
       WindowState{410, 160, 1100, 720, true}},
      {"maximised on another monitor than the saved one",
       saved,
       {1920, 0, 2560, 1400, true, false},
       WindowState{1920 + 680, 300, 1200, 800, true}},
      {"maximised on a monitor left of the origin",
       std::nullopt,
       {-1365, 0, 1366, 728, true, false},
       WindowState{-1365 + 133, 4, 1100, 720, true}},
  };
  for (const auto& c : cases) EXPECT_EQ(NextWindowState(c.before, c.now), c.want) << c.name;
}

// Every test starts with a normal 1100x720 window at 40,30, in a shell whose coordinates are
// offset by -12,7. Positions sent to the shell therefore differ visibly from the stored ones.
class AppWindowTest : public AppFixture {
 protected:
  AppWindowTest() {
    shell->window = WindowGeometry{40, 30, 1100, 720, false, false};
    shell->originX = -12;  // a window system whose positions are shifted
    shell->originY = 7;
  }
  // Reads the window member back from the store, so each check sees what was actually persisted.
  std::optional<WindowState> savedWindow() const { return store->Load().settings.Window; }
};

TEST_F(AppWindowTest, TheWindowOpensWhereItClosedWhenThatIsOnAMonitor) {
  ASSERT_TRUE(store->SaveWindow(WindowState{2000, 100, 1280, 800, true}));
  std::vector<std::vector<int>> asked;
  // The monitor test records every rectangle it is asked about and accepts each one.
  auto app = makeApp({AppOptions::WithMonitorTest([&](int x, int y, int w, int h) {
    asked.push_back({x, y, w, h});
    return true;
  })});
  app->DomReady();
  EXPECT_EQ(asked, (std::vector<std::vector<int>>{{2000, 100, 1280, 800}}));
  // The stored 2000,100 reaches the shell as 2000-(-12) = 2012 and 100-7 = 93. The normal
  // rectangle is applied before maximise, and show comes last.
  EXPECT_EQ(shell->windowCalls,
            (std::vector<std::string>{"position 0,0", "position 2012,93", "size 1280x800",
                                      "position 0,0", "position 2012,93", "maximise", "show"}));
  // Reading the geometry back undoes the offset and gives the stored position again.
  EXPECT_EQ(shell->Geometry()->x, 2000);
  EXPECT_EQ(shell->Geometry()->y, 100);

  // Closing saves where it is now; a maximised window keeps its normal place.
  ASSERT_TRUE(store->Save([&] {
    auto s = store->Load().settings;
    s.CountdownSeconds = 9;
    return s;
  }()));
  EXPECT_FALSE(app->BeforeClose());
  // The shell still reports the normal 2000,100 1280x800 rectangle with maximised set, so that
  // rectangle is what gets stored.
  EXPECT_EQ(savedWindow(), (WindowState{2000, 100, 1280, 800, true}));
  EXPECT_EQ(store->Load().settings.CountdownSeconds, 9) << "only the window member changes";
}

TEST_F(AppWindowTest, APlacementOffEveryMonitorIsIgnored) {
  ASSERT_TRUE(store->SaveWindow(WindowState{5000, 5000, 1100, 720, false}));
  // Every monitor refuses the rectangle, so no position or size call is made and the window is
  // only shown.
  auto app = makeApp({AppOptions::WithMonitorTest([](int, int, int, int) { return false; })});
  app->DomReady();
  EXPECT_EQ(shell->windowCalls, std::vector<std::string>{"show"});
}

TEST_F(AppWindowTest, ClosingMinimisedOrWithoutAWindow) {
  auto app = makeApp();
  // Nothing was saved before, so a minimised close leaves the store empty, as in the minimised
  // case of NextWindowState with nothing saved.
  shell->window->minimised = true;
  EXPECT_FALSE(app->BeforeClose());
  EXPECT_EQ(savedWindow(), std::nullopt) << "a minimised window's rectangle is never stored";

  shell->window = std::nullopt;  // browser mode: no window to remember
  EXPECT_FALSE(app->BeforeClose());
  EXPECT_EQ(savedWindow(), std::nullopt);
  // With no saved placement, opening makes no placement calls at all.
  app->DomReady();
  EXPECT_EQ(shell->windowCalls, std::vector<std::string>{"show"});
}

TEST_F(AppWindowTest, TitleBarOperationsReachTheShell) {
  auto app = makeApp();
  app->WindowMinimise();
  app->WindowToggleMaximise();
  app->WindowStartDrag();
  EXPECT_EQ(shell->windowCalls, (std::vector<std::string>{"minimise", "toggle-maximise", "drag"}));
  // Close does not show up among the window calls; it sets the shell's quit flag instead.
  EXPECT_FALSE(shell->quit);
  app->WindowClose();
  EXPECT_TRUE(shell->quit);
  EXPECT_EQ(app->GetShellInfo().kind, "window");
  EXPECT_TRUE(app->GetShellInfo().windowControls);
}

TEST_F(AppWindowTest, TheShellInfoNamesTheLaunchersSystem) {
  auto app = makeApp();
  bridge::BindingTable table;
  RegisterBindings(*app, table);
  // The call goes through a binding table filled by RegisterBindings, with an empty argument
  // array, so the JSON field names are checked as well.
  auto info = table.Invoke("GetShellInfo", nlohmann::ordered_json::array());
  ASSERT_TRUE(info) << info.error().Text();
#ifdef _WIN32
  EXPECT_EQ((*info)["system"], "windows");
#else
  EXPECT_EQ((*info)["system"], "linux");
#endif
  EXPECT_EQ((*info)["kind"], "window");
}

TEST_F(AppWindowTest, OpenExternalOpensOnlyWebAddresses) {
  auto app = makeApp();
  // Other schemes, a bare word, a file path and a script link all get the same user sentence.
  for (const char* refused :
       {"mailto:gm@carvossa.example", "carvossa", "file:///etc/passwd", "javascript:alert(1)"}) {
    Status st = app->OpenExternal(refused);
    ASSERT_FALSE(st) << refused;
    EXPECT_EQ(st.error().Text(), "That link is not a web address, so it was not opened.")
        << refused;
  }
  // An address with a web scheme that cannot be parsed gets the same refusal.
  Status bad = app->OpenExternal("http://[::1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "That link is not a web address, so it was not opened.");
  // The scheme check ignores case, and the address reaches the shell exactly as given.
  ASSERT_TRUE(app->OpenExternal("HTTPS://www.carvossa.example/guides"));
  EXPECT_EQ(shell->opened, std::vector<std::string>{"HTTPS://www.carvossa.example/guides"});

  // An app built unstarted refuses before it looks at the address.
  auto unstarted = NewTestApp(dir, store, false, configURL, {});
  EXPECT_EQ(unstarted->OpenExternal("https://www.carvossa.example/").error().Text(),
            "application not started");
}

TEST_F(AppWindowTest, OpenLogFolderOpensTheSupportLogsFolder) {
  std::vector<std::filesystem::path> opened;
  auto app = makeApp({AppOptions::WithOpenExplorer([&](const std::filesystem::path& p) {
    opened.push_back(p);
    return Status(Ok());
  })});
  // Whether logging already has a folder depends on what ran earlier in the process, so the
  // no-folder sentence is only checked when the folder is empty.
  if (logging::Dir().empty()) {
    EXPECT_EQ(app->OpenLogFolder().error().Text(),
              "There is no support log: the launcher could not create its settings folder.");
  }
  ASSERT_TRUE(logging::Init(dir / "logs"));
  ASSERT_TRUE(app->OpenLogFolder());
  // Logging is closed again right after the call, before the result is checked.
  logging::Close();
  EXPECT_EQ(opened, std::vector<std::filesystem::path>{dir / "logs"});
}

}  // namespace
}  // namespace herald::app
