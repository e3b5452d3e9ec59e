// The launcher window on a private Xvfb display: a test page served from
// herald://app/ records what the shell sends it, and the test drives the page
// through the web view.
#include "shell/gtk/gtk_shell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "support/temp_dir.h"
#include "support/xvfb_display.h"

namespace herald::shell::gtk {
namespace {

using json = nlohmann::json;  // compared without regard to member order
using namespace std::chrono_literals;

// A stand-in for the page's bridge module: it records answers and events,
// and posts calls the way the real one does.
constexpr std::string_view kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>test page</title></head><body>
<script>
window.seen = {answers: [], events: [], shellAtStart: window.__heraldShell || null};
window.__heraldBridge = {
  answer(id, envelope) { window.seen.answers.push({id, envelope}); },
  event(name, data) { window.seen.events.push({name, data}); },
};
function post(message) { window.webkit.messageHandlers.herald.postMessage(message); }
function call(id, method, args) { post(JSON.stringify({id, method, args})); }
</script></body></html>)";

const Asset kPageAsset{"/index.html", kPage};

const Asset* testPage(std::string_view path) {
  return path == "/" || path == "/index.html" ? &kPageAsset : nullptr;
}

// One window session: Run on this thread (the GTK main thread), the checks on
// a driver thread that starts once the page has loaded and quits at the end.
class Session {
 public:
  explicit Session(bool showOnReady) : readyFuture_(ready_.get_future()) {
    hooks.startup = [this](std::shared_ptr<Shell> s) {
      record("startup");
      shell = std::dynamic_pointer_cast<GtkShell>(s);
      if (onStartup) onStartup();
    };
    hooks.domReady = [this, showOnReady] {
      record("domReady");
      if (onDomReady) onDomReady();
      if (showOnReady) shell->Show();
      if (!driverStarted_.exchange(true)) ready_.set_value();
    };
    hooks.beforeClose = [this] {
      record("beforeClose");
      geometryAtClose = shell->Geometry();
      return false;
    };
    hooks.shutdown = [this] { record("shutdown"); };
  }

  // Runs the window with `drive` on the driver thread; returns when the
  // window has closed and Run has returned.
  void Run(const std::function<void()>& drive) {
    mainThread = std::this_thread::get_id();
    auto created = GtkShell::Create(table, hooks, {}, testPage);
    ASSERT_TRUE(created) << created.error().Text();
    std::thread driver([this, &drive] {
      if (readyFuture_.wait_for(30s) == std::future_status::ready) {
        drive();
      } else {
        ADD_FAILURE() << "the page never loaded";
      }
      shell->Quit();
    });
    (*created)->Run();
    driver.join();
  }

  // The page's value of `expression`, as parsed JSON.
  json Eval(const std::string& expression) {
    auto text = shell->EvaluateScript(expression);
    if (!text) {
      ADD_FAILURE() << expression << ": " << text.error().Text();
      return nullptr;
    }
    return json::parse(*text);
  }

  // Waits until `condition` holds in the page.
  bool WaitFor(const std::string& condition) {
    for (int i = 0; i < 200; ++i) {
      if (Eval(condition) == true) return true;
      std::this_thread::sleep_for(25ms);
    }
    ADD_FAILURE() << "never true in the page: " << condition;
    return false;
  }

  // Waits until the window's geometry satisfies `test`.
  std::optional<WindowGeometry> WaitForGeometry(
      const std::function<bool(const WindowGeometry&)>& test) {
    std::optional<WindowGeometry> g;
    for (int i = 0; i < 200; ++i) {
      g = shell->Geometry();
      if (g && test(*g)) break;
      std::this_thread::sleep_for(25ms);
    }
    return g;
  }

  std::vector<std::string> Order() {
    std::lock_guard lock(mu_);
    return order_;
  }

  bridge::BindingTable table;
  Hooks hooks;
  std::shared_ptr<GtkShell> shell;
  std::function<void()> onStartup;
  std::function<void()> onDomReady;
  std::optional<WindowGeometry> geometryAtClose;
  std::thread::id mainThread;

 private:
  void record(std::string what) {
    std::lock_guard lock(mu_);
    order_.push_back(std::move(what));
  }

  std::mutex mu_;
  std::vector<std::string> order_;
  std::promise<void> ready_;
  std::future<void> readyFuture_;
  std::atomic<bool> driverStarted_{false};
};

class GtkShellTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (testing::OnPath("Xvfb")) xvfb_ = new testing::XvfbDisplay("1920x1080x24");
    home_ = new testing::TempDir;
  }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
    delete home_;
    home_ = nullptr;
  }
  void SetUp() override {
    if (xvfb_ == nullptr) GTEST_SKIP() << "Xvfb is not installed";
    if (xvfb_->Name().empty()) GTEST_SKIP() << "Xvfb did not start";
    // GTK opens its display once per process: every test uses this one.
    display_.emplace("DISPLAY", xvfb_->Name().c_str());
    wayland_.emplace("WAYLAND_DISPLAY", nullptr);
    // What GTK, the chooser and the renderer keep per user stays in a
    // temporary folder (GLib reads these once per process: the same one for
    // every test).
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
      env_.emplace_back(std::make_unique<testing::ScopedEnv>(name, home_->Path().c_str()));
    }
    env_.emplace_back(std::make_unique<testing::ScopedEnv>("GSETTINGS_BACKEND", "memory"));
  }

  static testing::XvfbDisplay* xvfb_;
  static testing::TempDir* home_;
  std::optional<testing::ScopedEnv> display_;
  std::optional<testing::ScopedEnv> wayland_;
  std::vector<std::unique_ptr<testing::ScopedEnv>> env_;
};

testing::XvfbDisplay* GtkShellTest::xvfb_ = nullptr;
testing::TempDir* GtkShellTest::home_ = nullptr;

TEST_F(GtkShellTest, HiddenUntilShownCarriesCallsAndEventsAndClosesInOrder) {
  Session s(/*showOnReady=*/false);
  std::atomic<bool> echoOnMain{false};
  s.table.Bind("Echo", [&](std::string text, int n) {
    if (std::this_thread::get_id() == s.mainThread) echoOnMain = true;
    return text + std::to_string(n);
  });
  s.table.Bind("Fail", [] { return Status(Error("cannot read /home/player/x")); });
  s.table.SetErrorFilter([](std::string_view text) {
    std::string out(text);
    if (auto at = out.find("/home/player"); at != std::string::npos) out.replace(at, 12, "~");
    return out;
  });
  // Sent before the page exists: it waits for the load.
  s.onStartup = [&] { s.shell->Emit("config:updated", {{"early", true}}); };

  s.Run([&] {
    EXPECT_EQ(s.Eval("document.visibilityState"), "hidden") << "shown before DomReady showed it";
    EXPECT_EQ(s.Eval("window.seen.shellAtStart"),
              json({{"kind", "window"}, {"windowControls", true}}));
    ASSERT_TRUE(s.WaitFor("window.seen.events.length === 1"));
    EXPECT_EQ(s.Eval("window.seen.events[0]"),
              json({{"name", "config:updated"}, {"data", {{"early", true}}}}));

    s.shell->Show();
    s.WaitFor("document.visibilityState === 'visible'");

    // Answers, including faulty envelopes; messages without an id get none.
    s.Eval(R"(call(1, "Echo", ["a</script>\u2028b", 2]); call(2, "Fail", []);
              call(3, "Nope", []); call(4, "Echo", "x"); post("not json");
              post(JSON.stringify({method: "Echo", args: ["y", 1]})); post(5);
              call(5, "Echo", ["last", 0]); true)");
    ASSERT_TRUE(s.WaitFor("window.seen.answers.length >= 5"));
    std::this_thread::sleep_for(200ms);
    const json answers = s.Eval(
        "window.seen.answers.slice().sort((a, b) => a.id - b.id).map(a => [a.id, a.envelope])");
    const std::string unknown = s.table.Invoke("Nope", json::array()).error().Text();
    const json expected = json::array({
        json::array({1, {{"result", "a</script>\u2028b2"}}}),
        json::array({2, {{"error", "cannot read ~/x"}}}),
        json::array({3, {{"error", unknown}}}),
        json::array({4, {{"error", "bridge: \"args\" must be an array"}}}),
        json::array({5, {{"result", "last0"}}}),
    });
    EXPECT_EQ(answers, expected);
    EXPECT_FALSE(echoOnMain) << "a bound call ran on the window's thread";

    // An event from another thread, with text that must not break the script.
    const json tricky = {{"text", "</script><!-- \u2028 \u00fc \" \\ '"}};
    std::thread([&] { s.shell->Emit("update:progress", tricky); }).join();
    ASSERT_TRUE(s.WaitFor("window.seen.events.length === 2"));
    EXPECT_EQ(s.Eval("window.seen.events[1]"),
              json({{"name", "update:progress"}, {"data", tricky}}));

    EXPECT_EQ(s.shell->Info().kind, "window");
    EXPECT_TRUE(s.shell->Info().windowControls);
    auto answered = s.shell->AnswerSelectDirectory("1", "/tmp");
    ASSERT_FALSE(answered);
    EXPECT_EQ(answered.error().Text(), "no such folder request is open");

    s.shell->SetPosition(200, 150);
    s.shell->SetSize(1000, 650);
    auto g = s.WaitForGeometry([](const WindowGeometry& w) {
      return w.x == 200 && w.y == 150 && w.width == 1000 && w.height == 650;
    });
    ASSERT_TRUE(g);
    EXPECT_EQ(std::tie(g->x, g->y, g->width, g->height), std::make_tuple(200, 150, 1000, 650));
    EXPECT_FALSE(g->maximised);
    EXPECT_FALSE(g->minimised);
  });

  EXPECT_EQ(s.Order(),
            (std::vector<std::string>{"startup", "domReady", "beforeClose", "shutdown"}));
  ASSERT_TRUE(s.geometryAtClose);
  EXPECT_EQ(s.geometryAtClose->width, 1000);
  EXPECT_EQ(s.geometryAtClose->x, 200);
  s.shell->Emit("telemetry:updated", nullptr);  // after the window: dropped, no harm
  EXPECT_FALSE(s.shell->Geometry());
}

TEST_F(GtkShellTest, KeepsTheMinimumSizeAndTellsWhichRectanglesAreOnAMonitor) {
  Session s(/*showOnReady=*/true);
  s.Run([&] {
    s.shell->SetSize(400, 300);
    std::this_thread::sleep_for(300ms);
    auto g = s.WaitForGeometry([](const WindowGeometry&) { return true; });
    ASSERT_TRUE(g);
    EXPECT_GE(g->width, 960);
    EXPECT_GE(g->height, 600);

    struct Case {
      int x, y, width, height;
      bool onMonitor;
    };
    for (const Case& c : {Case{0, 0, 100, 100, true}, Case{1900, 1060, 1100, 720, true},
                          Case{-1000, -600, 1100, 720, true}, Case{1920, 0, 100, 100, false},
                          Case{-1100, 0, 1100, 720, false}, Case{5000, 5000, 1100, 720, false}}) {
      EXPECT_EQ(s.shell->RectOnAnyMonitor(c.x, c.y, c.width, c.height), c.onMonitor)
          << c.x << "," << c.y << " " << c.width << "x" << c.height;
    }
  });
}

TEST_F(GtkShellTest, FolderChooserAnswersNothingWhenItsContextEndsOrTheWindowCloses) {
  Session s(/*showOnReady=*/true);
  std::optional<Result<std::string>> onMainThread;
  s.onDomReady = [&] {
    onMainThread = s.shell->SelectDirectory(Context::Background(), "Choose", {});
  };
  // A call still running when the window closes is answered before Run returns.
  std::atomic<bool> slowDone{false};
  s.table.Bind("Slow", [&] {
    std::this_thread::sleep_for(500ms);
    slowDone = true;
  });

  std::optional<Result<std::string>> atClose;
  std::thread closer;
  s.Run([&] {
    auto [ctx, cancel] = Context::WithCancel(Context::Background());
    std::thread canceller([cancel = cancel] {
      std::this_thread::sleep_for(400ms);
      cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    auto chosen = s.shell->SelectDirectory(ctx, "Choose a folder", {});
    canceller.join();
    ASSERT_TRUE(chosen) << chosen.error().Text();
    EXPECT_EQ(*chosen, "");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 350ms) << "the chooser never waited";

    // Open again and close the window underneath it, from another thread.
    closer = std::thread(
        [&] { atClose = s.shell->SelectDirectory(Context::Background(), "Again", {}); });
    std::this_thread::sleep_for(300ms);
    s.Eval(R"(call(1, "Slow", []); true)");
    std::this_thread::sleep_for(50ms);
  });
  closer.join();
  EXPECT_TRUE(slowDone) << "Run returned before a call in flight finished";
  ASSERT_TRUE(atClose);
  ASSERT_TRUE(*atClose);
  EXPECT_EQ(**atClose, "");
  ASSERT_TRUE(onMainThread);
  EXPECT_FALSE(*onMainThread) << "a chooser that waits on the window's own thread would hang it";
}

}  // namespace
}  // namespace herald::shell::gtk

#if defined(__SANITIZE_ADDRESS__)
// GTK and WebKitGTK keep allocations for the life of the process, and the web
// engine trips one vptr check inside libstdc++ (see the two files). Full
// stacks let the leak exemptions name the library that allocated.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_options() {
  return "suppressions=" HERALD_LSAN_GTK_SUPPRESSIONS;
}
extern "C" const char* __ubsan_default_options() {
  return "suppressions=" HERALD_UBSAN_GTK_SUPPRESSIONS;
}
#endif
