// Placing an X11 window, on a private Xvfb display.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "launch/launch.h"
#include "platform/spawn_posix.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

// Xlib last: its macros (Status, None) would rename what follows.
#include <X11/Xlib.h>
#undef Status

namespace herald::launch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::ScopedEnv;

bool onPath(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// An Xvfb server on the first free display number from 90, for the suite. It
// does not reset when its last client leaves, which would refuse connections
// for a moment between tests.
class XvfbDisplay {
 public:
  XvfbDisplay() {
    for (int n = 90; n < 140 && name_.empty(); ++n) {
      if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
          fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
        continue;
      }
      const std::string name = ":" + std::to_string(n);
      auto pid = platform::SpawnProcess(
          {.argv = {"Xvfb", name, "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset"}});
      if (!pid) return;
      pid_ = static_cast<pid_t>(*pid);
      for (int i = 0; i < 300; ++i) {
        if (Display* d = XOpenDisplay(name.c_str())) {
          XCloseDisplay(d);
          name_ = name;
          break;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) break;  // taken after all: next number
        std::this_thread::sleep_for(10ms);
      }
      if (name_.empty()) stop();
    }
  }
  ~XvfbDisplay() { stop(); }
  const std::string& Name() const { return name_; }

 private:
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  pid_t pid_ = -1;
  std::string name_;
};

class X11PositionerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (onPath("Xvfb")) xvfb_ = new XvfbDisplay;
  }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }
  void SetUp() override {
    if (xvfb_ == nullptr) GTEST_SKIP() << "Xvfb is not installed";
    if (xvfb_->Name().empty()) GTEST_SKIP() << "Xvfb did not start";
    display_.emplace("DISPLAY", xvfb_->Name().c_str());
  }

  // The window helper, started with `args`; its ref has a registered handle.
  std::unique_ptr<ChildProcess> start(const std::vector<std::string>& args, ProcessRef& ref) {
    auto child = std::make_unique<ChildProcess>(HERALD_X11_WINDOW, args);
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
  const auto line = child->ReadLine(3s);
  ASSERT_TRUE(line) << "the helper showed no window";
  const Window window = std::stoul(*line);

  ASSERT_TRUE(DefaultWindowPositioner()->Position(Context::Background(), ref, 2, 30, 5s));
  Display* d = XOpenDisplay(xvfb_->Name().c_str());
  ASSERT_NE(d, nullptr);
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(d, window, &attributes));
  XCloseDisplay(d);
  EXPECT_EQ(attributes.x, 60);
  EXPECT_EQ(attributes.y, 60);
  EXPECT_EQ(attributes.width, 120);
  EXPECT_EQ(attributes.height, 80);
}

TEST_F(X11PositionerTest, AnUntitledWindowIsNotTheClientsWindow) {
  ProcessRef ref;
  auto child = start({""}, ref);
  ASSERT_TRUE(child->ReadLine(3s));
  auto status = DefaultWindowPositioner()->Position(Context::Background(), ref, 1, 30, 600ms);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(),
            "launch: timed out waiting for window for pid " + std::to_string(ref.PID));
}

TEST_F(X11PositionerTest, AClientThatExitsFirstEndsTheWaitEarly) {
  ProcessRef ref;
  auto child = start({"--exit", "300"}, ref);
  const auto begin = std::chrono::steady_clock::now();
  auto status = DefaultWindowPositioner()->Position(Context::Background(), ref, 1, 30, 20s);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(), "launch: process exited before window appeared");
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);
}

TEST(X11PositionerNoDisplayTest, SaysThereIsNoDisplay) {
  ChildProcess child("/bin/sleep", {"10"});
  const ProcessRef ref = CaptureProcessRef(child.Pid(), std::chrono::system_clock::now());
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
