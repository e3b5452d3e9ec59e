// Placing an X11 window, on a private Xvfb display.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "launch/launch.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/xvfb_display.h"

// Xlib last: its macros (Status, None) would rename what follows.
#include <X11/Xlib.h>
#undef Status

namespace herald::launch {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::ScopedEnv;
using testing::XvfbDisplay;

// One Xvfb display is shared by the whole suite; each test skips when it is unavailable.
class X11PositionerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Started only when the Xvfb program is on the path, so xvfb_ stays null otherwise.
    if (testing::OnPath("Xvfb")) xvfb_ = new XvfbDisplay;
  }
  static void TearDownTestSuite() {
    delete xvfb_;
    // Reset so the next suite run starts from the not-installed state.
    xvfb_ = nullptr;
  }
  void SetUp() override {
    if (xvfb_ == nullptr) GTEST_SKIP() << "Xvfb is not installed";
    // An empty name means the display did not come up.
    if (xvfb_->Name().empty()) GTEST_SKIP() << "Xvfb did not start";
    // DISPLAY is set only after both skips pass, and it stays set for the lifetime of the fixture.
    display_.emplace("DISPLAY", xvfb_->Name().c_str());
  }

  // The window helper, started with `args`; its ref has a registered handle.
  std::unique_ptr<ChildProcess> start(const std::vector<std::string>& args, ProcessRef& ref) {
    // HERALD_X11_WINDOW names the helper program.
    auto child = std::make_unique<ChildProcess>(HERALD_X11_WINDOW, args);
    // Captured right after the spawn, with the current wall time as the start time.
    ref = CaptureProcessRef(child->Pid(), std::chrono::system_clock::now());
    return child;
  }

  static XvfbDisplay* xvfb_;
  std::optional<ScopedEnv> display_;
};

XvfbDisplay* X11PositionerTest::xvfb_ = nullptr;

TEST_F(X11PositionerTest, MovesTheTitledWindowKeepingItsSize) {
  ProcessRef ref;
  auto child = start({"Client"}, ref);
  // The helper's first line is read with a limit of 3 seconds; no line means no window.
  const auto line = child->ReadLine(3s);
  ASSERT_TRUE(line) << "the helper showed no window";
  // The line is parsed as a decimal window id.
  const Window window = std::stoul(*line);

  // With 2 and 30 the test expects the window's origin at (60, 60).
  ASSERT_TRUE(DefaultWindowPositioner()->Position(Context::Background(), ref, 2, 30, 5s));
  // A separate connection reads the geometry the server actually holds.
  Display* d = XOpenDisplay(xvfb_->Name().c_str());
  ASSERT_NE(d, nullptr);
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(d, window, &attributes));
  XCloseDisplay(d);
  EXPECT_EQ(attributes.x, 60);
  EXPECT_EQ(attributes.y, 60);
  // The size is unchanged from what the helper created.
  EXPECT_EQ(attributes.width, 120);
  EXPECT_EQ(attributes.height, 80);
}

TEST_F(X11PositionerTest, AnUntitledWindowIsNotTheClientsWindow) {
  ProcessRef ref;
  auto child = start({""}, ref);
  // Waits until the untitled window exists, so the timeout below is not caused by a missing
  // window.
  ASSERT_TRUE(child->ReadLine(3s));
  // The window is never accepted, so the wait runs to its 600 ms and names the pid.
  auto status = DefaultWindowPositioner()->Position(Context::Background(), ref, 1, 30, 600ms);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(),
            "launch: timed out waiting for window for pid " + std::to_string(ref.PID));
}

TEST_F(X11PositionerTest, AClientThatExitsFirstEndsTheWaitEarly) {
  ProcessRef ref;
  // The helper is told to exit without showing a titled window.
  auto child = start({"--exit", "300"}, ref);
  const auto begin = std::chrono::steady_clock::now();
  auto status = DefaultWindowPositioner()->Position(Context::Background(), ref, 1, 30, 20s);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(), "launch: process exited before window appeared");
  // The 20-second wait must end far sooner, once the process is gone.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);
}

TEST(X11PositionerNoDisplayTest, SaysThereIsNoDisplay) {
  // A live child that is not an X client, so the failure can only come from the display.
  ChildProcess child("/bin/sleep", {"10"});
  const ProcessRef ref = CaptureProcessRef(child.Pid(), std::chrono::system_clock::now());
  // nullptr is traced as unset; an empty name and an unopenable display give the same error.
  for (const char* display : {static_cast<const char*>(nullptr), "", ":12345"}) {
    SCOPED_TRACE(display ? display : "(unset)");
    ScopedEnv env("DISPLAY", display);
    auto status = DefaultWindowPositioner()->Position(Context::Background(), ref, 1, 30, 5s);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().Text(), "launch: no X display to place the window on");
  }
}

}  // namespace
}  // namespace herald::launch
