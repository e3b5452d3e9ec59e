/*
 * Runs the launcher's window. build puts a WebKit view in a frameless GTK window, on an ephemeral
 * context with the app scheme, a document-start info script and the bridge message handler. Run
 * drives gtk_main until the window is destroyed. Page messages go through Signals::onMessage to
 * startCall, which answers each one on a detached thread and posts the answer script back through
 * main_. Emit queues event scripts under eventsMu_ until the page has finished loading, and
 * flushEvents evaluates them on the main thread. The window operations post their work through
 * onMain or main_, and each one checks w_->window because onDestroy clears it.
 */
#include "shell/gtk/gtk_shell.h"

#include <chrono>
#include <iostream>
#include <thread>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/open.h"
#include "shell/gtk/folder_chooser.h"

namespace herald::shell::gtk {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Events sent before the page can take them are kept, up to this many (the
// oldest go first): nothing the page needs is that far back.
constexpr std::size_t kMaxPendingEvents = 1000;

// The longest EvaluateScript waits for the page's answer before failing.
constexpr auto kEvaluateLimit = 10s;

}  // namespace

struct GtkShell::Widgets {
  GtkWidget* window = nullptr;  // null once destroyed
  WebKitWebView* view = nullptr;
  // Released by Run after the loop ends, or by the destructor if the shell never ran.
  WebKitWebContext* context = nullptr;  // owned
  // Both flags copy the last window-state event; ToggleMaximise and Geometry read them.
  bool maximised = false;
  bool minimised = false;
  // The defaults stand in until the first press in the view arrives, and StartDrag hands them to
  // the window manager.
  guint lastButton = 1;
  guint32 lastPressTime = GDK_CURRENT_TIME;
};

struct GtkShell::Signals {
  static void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    // Only the interface's own page may call: a page from anywhere else
    // (which navigation policy already keeps out) is ignored.
    const char* uri = self->w_->view ? webkit_web_view_get_uri(self->w_->view) : nullptr;
    // Once the window is destroyed the view is null, so late messages are dropped here.
    if (uri == nullptr || !IsAppURI(uri)) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // The protocol posts JSON as a string. An object posted directly is refused and only logged.
    if (!jsc_value_is_string(value)) {
      std::cerr << "bridge: message must be a JSON string" << std::endl;
      return;
    }
    // The copy is freed right after parsing. ReadBridgeMessage reads it through a string_view, so
    // it must be done with the text before the free.
    gchar* text = jsc_value_to_string(value);
    auto message = ReadBridgeMessage(text);
    g_free(text);
    // Without a usable id there is nothing to answer to, so the fault is only logged.
    if (!message) {
      std::cerr << message.error().Text() << std::endl;
      return;
    }
    // The id is valid but the envelope is not, so the page gets an error answer under the same id.
    if (!message->call) {
      self->evaluate(AnswerScript(message->id, {{"error", message->call.error().Text()}}));
      return;
    }
    self->startCall(std::move(message->id), std::move(*message->call));
  }

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    // A new load makes Emit's events queue again until this load finishes.
    if (event == WEBKIT_LOAD_STARTED) {
      std::lock_guard lock(self->eventsMu_);
      self->pageLoaded_ = false;
    } else if (event == WEBKIT_LOAD_FINISHED) {
      {
        std::lock_guard lock(self->eventsMu_);
        self->pageLoaded_ = true;
      }
      // Events queued during the load are evaluated before the domReady hook runs.
      self->flushEvents();
      if (self->hooks_.domReady) self->hooks_.domReady();
    }
  }

  // The window manager's close button (or any close request).
  static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    // TRUE stops GTK's default handling, so a beforeClose that returns true keeps the window open.
    return self->hooks_.beforeClose && self->hooks_.beforeClose() ? TRUE : FALSE;
  }

  static void onDestroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    // Every later posted operation sees null here and does nothing.
    self->w_->window = nullptr;
    self->w_->view = nullptr;
    {
      std::lock_guard lock(self->eventsMu_);
      // Once closed_ is set, Emit queues nothing more. Already-queued events are dropped.
      self->closed_ = true;
      self->pendingEvents_.clear();
    }
    // This ends the gtk_main call in Run.
    gtk_main_quit();
  }

  static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    self->w_->maximised = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    self->w_->minimised = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    // FALSE lets GTK's own handling of the event go on.
    return FALSE;
  }

  // Remembers the press that a title-bar drag starts from.
  static gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    self->w_->lastButton = event->button;
    // The press time and button let begin_move_drag tie the drag to this press.
    self->w_->lastPressTime = event->time;
    return FALSE;
  }

  // The view only ever shows the interface. A link elsewhere that the
  // player clicked opens in the browser (OpenURL takes http and https only).
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer) {
    // Other decision types, such as responses, get WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string target = uri != nullptr ? uri : "";
    // Only in-window navigation to the interface goes ahead. A new-window request is refused even
    // for an interface address.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && IsAppURI(target)) return FALSE;
    webkit_policy_decision_ignore(decision);
    // Navigation without a user gesture, such as a scripted redirect, is dropped without opening
    // anything. OpenURL's status is discarded.
    if (webkit_navigation_action_is_user_gesture(action)) (void)platform::OpenURL(target);
    return TRUE;
  }
};

GtkShell::GtkShell(const bridge::BindingTable& table, const Hooks& hooks)
    : table_(table), hooks_(hooks), w_(std::make_unique<Widgets>()) {}

// Run releases the GTK objects on the main thread; only a shell that never
// ran still holds them here, on the thread that created it.
GtkShell::~GtkShell() {
  if (w_->window != nullptr) {
    // The shell's handlers are disconnected first, so destroying the widget does not reach
    // onDestroy or the other handlers during teardown.
    g_signal_handlers_disconnect_by_data(w_->window, this);
    gtk_widget_destroy(w_->window);
  }
  if (w_->context != nullptr) g_object_unref(w_->context);
}

Result<std::shared_ptr<GtkShell>> GtkShell::Create(const bridge::BindingTable& table,
                                                   const Hooks& hooks,
                                                   const WindowDescription& window,
                                                   AssetLookup assets) {
  // GTK is initialised without command-line arguments; false means no display could be opened.
  if (!gtk_init_check(nullptr, nullptr)) {
    return Error("GTK cannot open the display");
  }
  // The constructor is private, so make_shared cannot reach it. A shared_ptr is needed because the
  // operations call shared_from_this.
  std::shared_ptr<GtkShell> shell(new GtkShell(table, hooks));
  shell->build(window, std::move(assets));
  return shell;
}

void GtkShell::build(const WindowDescription& desc, AssetLookup assets) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  w_->window = window;
  gtk_window_set_title(GTK_WINDOW(window), desc.title.c_str());
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), desc.width, desc.height);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GdkGeometry hints{};
  hints.min_width = desc.minWidth;
  hints.min_height = desc.minHeight;
  // Only the minimum size is set as a hint; the default size is merely the starting size.
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);

  // The same colour fills the GTK window through CSS and the view's own background, so both show
  // it before the page draws.
  const GdkRGBA background{desc.red / 255.0, desc.green / 255.0, desc.blue / 255.0, 1.0};
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule = fmt::format("window {{ background-color: rgb({}, {}, {}); }}", desc.red,
                                       desc.green, desc.blue);
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The style context holds its own reference to the provider.
  g_object_unref(css);

  // Nothing the page stores outlives the session: the interface keeps its
  // state in the launcher, and the window writes nothing to the disk.
  w_->context = webkit_web_context_new_ephemeral();
  // The asset lookup moves into the scheme registration, which keeps it for the context's life.
  RegisterAppScheme(w_->context, std::move(assets));

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Injected at document start into the top frame only, so window.__heraldShell exists before any
  // page script runs.
  const std::string infoScript = ShellInfoScript(Info());
  WebKitUserScript* script =
      webkit_user_script_new(infoScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  const std::string signal = fmt::format("script-message-received::{}", kMessageHandlerName);
  // The detailed signal name matches the handler registered on the next line; messages to any
  // other handler name never reach onMessage.
  g_signal_connect(content, signal.c_str(), G_CALLBACK(Signals::onMessage), this);
  webkit_user_content_manager_register_script_message_handler(content, kMessageHandlerName);

  // The context and content manager are construction properties of the view, so the view is built
  // through g_object_new.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", w_->context,
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);  // the view holds it
  w_->view = view;
  webkit_web_view_set_background_color(view, &background);
  g_signal_connect(view, "load-changed", G_CALLBACK(Signals::onLoadChanged), this);
  g_signal_connect(view, "decide-policy", G_CALLBACK(Signals::onDecidePolicy), this);
  g_signal_connect(view, "button-press-event", G_CALLBACK(Signals::onButtonPress), this);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  g_signal_connect(window, "delete-event", G_CALLBACK(Signals::onDeleteEvent), this);
  g_signal_connect(window, "destroy", G_CALLBACK(Signals::onDestroy), this);
  g_signal_connect(window, "window-state-event", G_CALLBACK(Signals::onWindowState), this);
}

void GtkShell::Run() {
  if (hooks_.startup) hooks_.startup(shared_from_this());
  // If the window is gone by now, the page is never loaded and the loop is skipped.
  if (w_->view != nullptr) {
    webkit_web_view_load_uri(w_->view, kAppURL);
    gtk_main();
  }
  // The order here is: main_ stops, the context is released, the shutdown hook runs, and only then
  // does Run block on the call count. Answer threads still running post to main_ after Stop.
  main_.Stop();
  if (w_->context != nullptr) {
    g_object_unref(w_->context);
    w_->context = nullptr;
  }
  if (hooks_.shutdown) hooks_.shutdown();
  std::unique_lock lock(callsMu_);
  // This returns once every detached call thread has decremented the count.
  callsCv_.wait(lock, [&] { return callsInFlight_ == 0; });
}

void GtkShell::onMain(std::function<void()> fn) const {
  // On the main thread the work runs at once instead of being posted to itself.
  if (main_.IsCurrent()) {
    fn();
  } else {
    main_.Post(std::move(fn));
  }
}

void GtkShell::evaluate(const std::string& script) {
  // This is fire and forget with no result callback. After the window is destroyed the script is
  // dropped.
  if (w_->view == nullptr) return;
  webkit_web_view_evaluate_javascript(w_->view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

Result<std::string> GtkShell::EvaluateScript(const std::string& script) {
  // The evaluation is posted to the main thread, so waiting for it there could only end in the
  // timeout.
  if (main_.IsCurrent()) return Error("EvaluateScript waits for the main thread");
  struct Outcome {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Result<std::string>> value;
    void Set(Result<std::string> v) {
      std::lock_guard lock(mu);
      value = std::move(v);
      cv.notify_all();
    }
  };
  // Shared between this caller and the WebKit callback, so a callback that arrives after a timeout
  // still writes into a live object.
  auto outcome = std::make_shared<Outcome>();
  main_.Post([this, script, outcome] {
    if (w_->view == nullptr) return outcome->Set(Error("the window is closed"));
    // A heap shared_ptr passed as the C callback data. The callback adopts it into a unique_ptr
    // and frees it.
    auto* keep = new std::shared_ptr<Outcome>(outcome);
    webkit_web_view_evaluate_javascript(
        w_->view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          std::unique_ptr<std::shared_ptr<Outcome>> held(
              static_cast<std::shared_ptr<Outcome>*>(data));
          GError* err = nullptr;
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &err);
          if (value == nullptr) {
            (*held)->Set(Error(err != nullptr ? err->message : "script failed"));
            if (err != nullptr) g_error_free(err);
            return;
          }
          // Compact JSON, so the script "1+1" gives "2". An undefined result, or a null from
          // jsc_value_to_json, gives "null".
          gchar* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
          (*held)->Set(std::string(text != nullptr ? text : "null"));
          g_free(text);
          g_object_unref(value);
        },
        keep);
  });
  std::unique_lock lock(outcome->mu);
  // The predicate form returns false only when the limit passes with no value set.
  if (!outcome->cv.wait_for(lock, kEvaluateLimit, [&] { return outcome->value.has_value(); })) {
    return Error("the page did not answer the script");
  }
  return std::move(*outcome->value);
}

void GtkShell::Emit(std::string_view event, const json& data) {
  // The script is built outside the lock.
  std::string script = EventScript(event, data);
  {
    std::lock_guard lock(eventsMu_);
    if (closed_) return;
    // With 1000 events already queued, the oldest is dropped to make room for the new one.
    if (pendingEvents_.size() >= kMaxPendingEvents) pendingEvents_.pop_front();
    pendingEvents_.push_back(std::move(script));
    // One posted flush drains every event queued before it runs, so later Emits need not post
    // another.
    if (flushPosted_) return;
    flushPosted_ = true;
  }
  // The captured shared_ptr keeps the shell alive until the flush runs.
  main_.Post([self = shared_from_this()] { self->flushEvents(); });
}

void GtkShell::flushEvents() {
  std::deque<std::string> batch;
  {
    std::lock_guard lock(eventsMu_);
    // Cleared before the loaded check, so the next Emit posts again even when this flush finds the
    // page not loaded.
    flushPosted_ = false;
    if (!pageLoaded_) return;  // the load's end flushes them
    // The batch is taken under the lock and evaluated outside it.
    batch.swap(pendingEvents_);
  }
  for (const auto& script : batch) evaluate(script);
}

void GtkShell::startCall(json id, CallRequest call) {
  {
    std::lock_guard lock(callsMu_);
    // The count rises before the thread exists, so Run cannot see zero while a call is about to
    // start.
    ++callsInFlight_;
  }
  std::thread([self = shared_from_this(), id = std::move(id), call = std::move(call)] {
    // AnswerCall runs on this thread and may block there.
    std::string script = AnswerScript(id, AnswerCall(self->table_, call));
    // The answer is posted before the count drops, so Run's wait ends only after every answer has
    // been handed to main_.
    self->main_.Post([self, script = std::move(script)] { self->evaluate(script); });
    std::lock_guard lock(self->callsMu_);
    --self->callsInFlight_;
    self->callsCv_.notify_all();
  }).detach();
}

void GtkShell::Show() {
  onMain([self = shared_from_this()] {
    if (self->w_->window == nullptr) return;
    gtk_widget_show(self->w_->window);
    // Presenting raises the window and gives it focus, which showing alone does not do.
    gtk_window_present(GTK_WINDOW(self->w_->window));
  });
}

void GtkShell::Minimise() {
  onMain([self = shared_from_this()] {
    if (self->w_->window != nullptr) gtk_window_iconify(GTK_WINDOW(self->w_->window));
  });
}

void GtkShell::Unminimise() {
  onMain([self = shared_from_this()] {
    if (self->w_->window == nullptr) return;
    gtk_window_deiconify(GTK_WINDOW(self->w_->window));
    gtk_window_present(GTK_WINDOW(self->w_->window));
  });
}

void GtkShell::Maximise() {
  onMain([self = shared_from_this()] {
    if (self->w_->window != nullptr) gtk_window_maximize(GTK_WINDOW(self->w_->window));
  });
}

void GtkShell::ToggleMaximise() {
  onMain([self = shared_from_this()] {
    if (self->w_->window == nullptr) return;
    // The choice follows the state last reported to onWindowState.
    if (self->w_->maximised) {
      gtk_window_unmaximize(GTK_WINDOW(self->w_->window));
    } else {
      gtk_window_maximize(GTK_WINDOW(self->w_->window));
    }
  });
}

void GtkShell::StartDrag() {
  onMain([self = shared_from_this()] {
    if (self->w_->window == nullptr) return;
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(self->w_->window));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return;
    int x = 0;
    int y = 0;
    // The pointer's screen position together with the last press's button and time start a
    // window-manager move from where the pointer is.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(self->w_->window),
                               static_cast<gint>(self->w_->lastButton), x, y,
                               self->w_->lastPressTime);
  });
}

void GtkShell::SetPosition(int x, int y) {
  onMain([self = shared_from_this(), x, y] {
    if (self->w_->window != nullptr) gtk_window_move(GTK_WINDOW(self->w_->window), x, y);
  });
}

void GtkShell::SetSize(int width, int height) {
  onMain([self = shared_from_this(), width, height] {
    if (self->w_->window != nullptr) {
      gtk_window_resize(GTK_WINDOW(self->w_->window), width, height);
    }
  });
}

std::optional<WindowGeometry> GtkShell::Geometry() const {
  auto geometry =
      main_.Call<std::optional<WindowGeometry>>([this]() -> std::optional<WindowGeometry> {
        if (w_->window == nullptr) return std::nullopt;
        WindowGeometry g;
        gtk_window_get_position(GTK_WINDOW(w_->window), &g.x, &g.y);
        gtk_window_get_size(GTK_WINDOW(w_->window), &g.width, &g.height);
        g.maximised = w_->maximised;
        g.minimised = w_->minimised;
        return g;
      });
  // An empty result from Call counts as no geometry, the same as a destroyed window.
  return geometry.value_or(std::nullopt);
}

bool GtkShell::RectOnAnyMonitor(int x, int y, int width, int height) const {
  return main_
      .Call<bool>([&] {
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr) return false;
        const GdkRectangle rect{x, y, width, height};
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
          GdkRectangle area;
          gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
          // Any overlap counts. A rect at x = -50 with width 100, next to a monitor starting at 0,
          // overlaps it by 50 and returns true.
          if (gdk_rectangle_intersect(&rect, &area, nullptr)) return true;
        }
        return false;
      })
      .value_or(false);
}

Status GtkShell::OpenURL(const std::string& url) { return platform::OpenURL(url); }

Status GtkShell::OpenFolder(const std::filesystem::path& folder) {
  return platform::OpenFolder(folder);
}

Result<std::string> GtkShell::SelectDirectory(const Context& ctx, const std::string& title,
                                              const FolderCheck& /*check*/) {
  // The chooser runs on the main thread, so waiting for it there would stall the loop that drives
  // it.
  if (main_.IsCurrent()) return Error("the folder chooser cannot wait on the window's own thread");
  struct Request {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<std::string> answer;
    GtkWidget* dialog = nullptr;  // main thread only; cleared when the dialog goes
  };
  auto request = std::make_shared<Request>();
  const bool opened = main_
                          .Call<bool>([&] {
                            if (w_->window == nullptr) return false;
                            request->dialog = OpenFolderChooser(GTK_WINDOW(w_->window), title,
                                                                [request](std::string path) {
                                                                  // Cleared on the main thread before the answer is
                                                                  // set, so the destroy posted on cancel skips a
                                                                  // dialog that has already gone.
                                                                  request->dialog = nullptr;
                                                                  std::lock_guard lock(request->mu);
                                                                  request->answer = std::move(path);
                                                                  request->cv.notify_all();
                                                                });
                            return true;
                          })
                          .value_or(false);
  // Without a window the result is "", the same as a cancel.
  if (!opened) return std::string();
  std::unique_lock lock(request->mu);
  while (!request->answer && !ctx.Done()) request->cv.wait_for(lock, 100ms);
  if (request->answer) return *request->answer;
  lock.unlock();
  // On cancel, the dialog is destroyed on the main thread. Its callback then stores an empty
  // answer that nothing reads.
  main_.Post([request] {
    if (request->dialog != nullptr) gtk_widget_destroy(request->dialog);
  });
  return std::string();
}

Status GtkShell::AnswerSelectDirectory(const std::string&, const std::string&) {
  // Folder choices here come back through the native chooser and open no request with an id, so
  // every call fails.
  return Error("no such folder request is open");
}

void GtkShell::Quit() {
  // Always posted, even from the main thread, so the close runs when the loop next runs the job.
  main_.Post([self = shared_from_this()] { self->closeWindow(); });
}

void GtkShell::closeWindow() {
  if (w_->window == nullptr) return;
  // The hook's answer is ignored. The window is checked again because the hook may have destroyed
  // it.
  if (hooks_.beforeClose) (void)hooks_.beforeClose();
  if (w_->window != nullptr) gtk_widget_destroy(w_->window);
}

}  // namespace herald::shell::gtk
