// The browser-mode shell driving a window of its own: the start page handed
// to the window, the window hooks, and the end once the page is gone.
#include "shell/http/http_shell.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "loopback/tcp.h"
#include "platform/file.h"
#include "support/temp_dir.h"

namespace herald::shell {
namespace {

using namespace std::chrono_literals;

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

int freePort() {
  auto listener = loopback::TcpListener::Listen(0);
  return listener ? listener->Port() : 0;
}

struct HookLog {
  std::mutex mu;
  std::vector<std::string> hooks;
  void record(std::string name) {
    std::lock_guard lock(mu);
    hooks.push_back(std::move(name));
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mu);
    return hooks;
  }
};

TEST(HttpShell, ADrivenWindowGetsTheStartPageTheWindowHooksAndEndsWithItsPage) {
  testing::TempDir dir;
  bridge::BindingTable table;
  HookLog run;
  Hooks hooks{
      .startup = [&](std::shared_ptr<Shell> shell) { run.record("startup " + shell->Info().kind); },
      .domReady = [&] { run.record("domReady"); },
      .beforeClose =
          [&] {
            run.record("beforeClose");
            return false;
          },
      .shutdown = [&] { run.record("shutdown"); },
  };
  HttpShellOptions options;
  options.port = freePort();
  options.token = kToken;
  options.pageFolder = dir.Path();
  options.windowHooks = true;
  options.quitWhenPageGone = 300ms;
  options.info = {"app-window", false};
  std::filesystem::path opened;
  std::string startPage;
  options.openWith = [&](const std::filesystem::path& page) {
    opened = page;
    startPage = platform::ReadFile(page).value_or("");
    return Status(Ok());
  };
  auto ran = std::async(std::launch::async, [&] { return RunHttpShell(table, hooks, options); });

  // The window loads the page and opens its event stream.
  const httplib::Headers auth{{"Authorization", std::string("Bearer ") + kToken}};
  httplib::Client page("127.0.0.1", options.port);
  std::shared_ptr<httplib::Result> index;
  for (int i = 0; i < 200; ++i) {
    auto res = page.Get("/", auth);
    if (res) {
      index = std::make_shared<httplib::Result>(std::move(res));
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(index && *index);
  httplib::Client events("127.0.0.1", options.port);
  std::atomic<bool> streaming{false};
  std::thread stream([&] {
    events.Get("/api/events", auth, [&](const char*, std::size_t) {
      streaming = true;
      return true;
    });
  });
  for (int i = 0; i < 200 && !streaming; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(ran.wait_for(0ms), std::future_status::timeout) << "the page is still there";

  // The window closes: its stream ends and nothing reconnects.
  events.stop();
  stream.join();
  ASSERT_EQ(ran.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(ran.get());
  EXPECT_EQ(run.seen(), (std::vector<std::string>{"startup app-window", "domReady", "beforeClose",
                                                  "shutdown"}));
  EXPECT_EQ(opened, dir / std::string(kOpenPageName));
  EXPECT_NE(startPage.find(std::string("/?token=") + kToken), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(opened)) << "the page with the token is gone at the end";
}

// Without anything that shows the interface (here the start page cannot even
// be written), no one could ever reach the launcher: the shell ends at once,
// with its hooks run as at any end, and says why.
TEST(HttpShell, EndsWithTheReasonWhenNothingCanShowTheInterface) {
  testing::TempDir dir;
  bridge::BindingTable table;
  HookLog run;
  std::shared_ptr<Shell> started;
  Hooks hooks{
      .startup =
          [&](std::shared_ptr<Shell> shell) {
            started = shell;
            run.record("startup");
          },
      .shutdown = [&] { run.record("shutdown"); },
  };
  HttpShellOptions options;
  options.pageFolder = dir / "no-such-folder";
  options.openBrowser = true;
  auto ran = std::async(std::launch::async, [&] { return RunHttpShell(table, hooks, options); });
  if (ran.wait_for(10s) != std::future_status::ready) {
    started->Quit();
    FAIL() << "the shell went on serving an interface no one can reach";
  }
  const Status st = ran.get();
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Text().starts_with(
      "the interface cannot be shown: the default browser did not open: "))
      << st.error().Text();
  EXPECT_EQ(run.seen(), (std::vector<std::string>{"startup", "shutdown"}));
}

}  // namespace
}  // namespace herald::shell
