#include "shell/http/http_shell.h"

#include <atomic>
#include <iostream>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "base/json_parse.h"
#include "crypto/random.h"
#include "logging/logging.h"
#include "loopback/content_type.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/open.h"
#include "platform/paths.h"
#include "shell/assets.h"
#include "shell/call_envelope.h"
#include "shell/folder_requests.h"
#include "shell/http/event_hub.h"
#include "shell/http/request_guard.h"

namespace herald::shell {
namespace {

using json = nlohmann::ordered_json;
using loopback::ContentTypeFor;
using loopback::ErrorResponse;
using loopback::HttpRequest;
using loopback::HttpResponse;
using loopback::LoopbackServer;
using loopback::Reply;
using loopback::StreamWriter;
using namespace std::chrono_literals;

constexpr auto kHeartbeat = 15s;
constexpr auto kGoneCheck = 500ms;

HttpResponse jsonResponse(int status, const json& body) {
  HttpResponse res;
  res.status = status;
  res.Set("Content-Type", "application/json");
  res.body = DumpJSON(body);
  return res;
}

HttpResponse handleCall(const bridge::BindingTable& table, const HttpRequest& req) {
  auto envelope = ParseJSON(req.body);
  if (!envelope) {
    return ErrorResponse(400,
                         "bridge: request body must be a JSON object: " + envelope.error().Text());
  }
  auto call = ReadCallRequest(*envelope);
  if (!call) return ErrorResponse(400, call.error().Text());
  return jsonResponse(200, AnswerCall(table, *call));
}

class HttpShellImpl final : public Shell {
 public:
  HttpShellImpl(const HttpShellOptions& options, std::string token)
      : token_(std::move(token)),
        pagePath_(options.pageFolder.empty() ? std::filesystem::path()
                                             : options.pageFolder / kOpenPageName),
        info_(options.info),
        hub_(options.maxEventStreams),
        folderRequests_([this](std::string_view event, const json& data) { Emit(event, data); },
                        [this] { return hub_.StreamCount() > 0; }, std::chrono::minutes(10),
                        platform::ExampleClientFolder()) {}

  ~HttpShellImpl() override {
    if (!pagePath_.empty()) (void)platform::Remove(pagePath_);
  }

  // `pageLoaded` runs whenever the page itself is loaded (not its assets).
  Status Listen(const bridge::BindingTable& table, std::function<void()> pageLoaded,
                const HttpShellOptions& options) {
    pageLoaded_ = std::move(pageLoaded);
    auto server = LoopbackServer::Listen(
        options.port, options.limits,
        [this, &table](const HttpRequest& req) { return route(table, req); });
    if (!server) return Error::Wrap("bridge", server.error());
    server_ = std::move(*server);
    guard_ = std::make_unique<RequestGuard>(token_, server_->Port());
    return Ok();
  }

  std::string URL() const {
    return fmt::format("http://127.0.0.1:{}/?token={}", server_->Port(), token_);
  }

  int Port() const { return server_->Port(); }

  void Serve() { server_->Serve(); }

  ShellInfo Info() const override { return info_; }

  void Emit(std::string_view event, const json& data) override {
    hub_.Publish(event, fmt::format("event: {}\ndata: {}\n\n", event, DumpJSON(data)));
  }

  // A browser-mode launcher has no window to raise: it opens its page again.
  void Show() override {
    if (!platform::HasDisplay()) return;
    if (Status opened = OpenPage(); !opened) {
      logging::Printf("browser: the page could not be opened again: {}", opened.error().Text());
    }
  }
  void Minimise() override {}
  void Unminimise() override {}

  Status OpenURL(const std::string& url) override { return platform::OpenURL(url); }
  Status OpenFolder(const std::filesystem::path& folder) override {
    return platform::OpenFolder(folder);
  }

  // The page may be on another screen than this process can open a dialog
  // on: it asks the page, which answers with AnswerSelectDirectory.
  Result<std::string> SelectDirectory(const Context& ctx, const std::string& title,
                                      const FolderCheck& check) override {
    return folderRequests_.Ask(ctx, title, check);
  }
  Status AnswerSelectDirectory(const std::string& requestID, const std::string& path) override {
    return folderRequests_.Answer(requestID, path);
  }

  void Quit() override {
    stopped_ = true;
    folderRequests_.Close();
    hub_.Close();
    if (server_) server_->Stop();
  }

  // Writes the owner-only page that forwards to the interface with the
  // token, and opens it in the default browser.
  Status OpenPage() {
    HERALD_TRY(WriteStartPage());
    return platform::OpenPage(pagePath_);
  }

  // Ends the shell once no page has had an event stream open for `grace`
  // (after the first one connected). Runs until the shell stops.
  void QuitWhenPageGone(std::chrono::milliseconds grace) {
    using Clock = std::chrono::steady_clock;
    bool seen = false;
    std::optional<Clock::time_point> goneSince;
    while (!stopped_.load()) {
      const bool open = hub_.StreamCount() > 0;
      seen = seen || open;
      if (open || !seen) {
        goneSince.reset();
      } else if (!goneSince) {
        goneSince = Clock::now();
      } else if (Clock::now() - *goneSince >= grace) {
        Quit();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  const std::filesystem::path& StartPagePath() const { return pagePath_; }

  Status WriteStartPage() {
    if (pagePath_.empty()) return Error("bridge: no folder for the start page");
    const std::string url = URL();
    const std::string page = fmt::format(
        "<!doctype html>\n<meta charset=\"utf-8\">\n<meta name=\"referrer\" "
        "content=\"no-referrer\">\n"
        "<meta http-equiv=\"refresh\" content=\"0;url={0}\">\n<title>The Gilded Herald</title>\n"
        "<a href=\"{0}\">Open The Gilded Herald</a>\n",
        url);
    return platform::WriteFileAtomic(pagePath_, page);
  }

 private:
  Reply route(const bridge::BindingTable& table, const HttpRequest& req) {
    Reply reply = admitAndRoute(table, req);
    auto& headers = reply.response.headers;
    headers.emplace_back("X-Content-Type-Options", "nosniff");
    headers.emplace_back("Referrer-Policy", "no-referrer");
    headers.emplace_back("X-Frame-Options", "DENY");
    return reply;
  }

  Reply admitAndRoute(const bridge::BindingTable& table, const HttpRequest& req) {
    const RequestGuard::Verdict verdict = guard_->Check(req);
    if (verdict == RequestGuard::Verdict::kDenied) return {ErrorResponse(403, "forbidden")};
    Reply reply;
    if (req.path == "/api/call") {
      reply.response = req.method == "POST" ? handleCall(table, req)
                                            : ErrorResponse(405, "bridge: http status 405");
    } else if (req.path == "/api/events") {
      reply = req.method == "GET" ? stream() : Reply{ErrorResponse(405, "bridge: http status 405")};
    } else if (req.method != "GET" && req.method != "HEAD") {
      reply.response = ErrorResponse(405, "bridge: http status 405");
    } else {
      // HEAD is answered as GET (the server sends the head alone), but only
      // a page that is really loaded counts as loaded.
      reply.response = asset(req.path, req.method == "GET");
    }
    // It carried the token: the server keeps its connection when strangers
    // crowd in. (The interface's files load without it, so loading them
    // earns nothing.)
    reply.trusted = verdict == RequestGuard::Verdict::kAuthenticated;
    return reply;
  }

  HttpResponse asset(const std::string& path, bool loads) const {
    const Asset* found = FindAsset(path);
    if (found == nullptr) return ErrorResponse(404, "not found");
    HttpResponse res;
    res.Set("Content-Type", std::string(ContentTypeFor(found->path)));
    res.Set("Cache-Control", "no-store");
    res.Set("Content-Security-Policy",
            "default-src 'self'; img-src 'self' data: https:; style-src 'self' "
            "'unsafe-inline'; connect-src 'self'; frame-ancestors 'none'");
    res.body = std::string(found->bytes);
    if (loads && found->path == "/index.html" && pageLoaded_) pageLoaded_();
    return res;
  }

  Reply stream() {
    auto subscription = hub_.Subscribe();
    if (!subscription) return {ErrorResponse(503, "bridge: too many event streams")};
    Reply reply;
    reply.response.Set("Content-Type", "text/event-stream");
    reply.response.Set("Cache-Control", "no-store");
    reply.stream = [sub = std::move(*subscription)](StreamWriter& out) {
      // The stream ends as soon as its page has gone (a closed window or
      // tab), so a shell that ends with its page hears of it at once.
      auto lastWrite = std::chrono::steady_clock::now();
      while (auto frames = sub->Next(kGoneCheck)) {
        if (frames->empty()) {
          if (out.ClientGone()) return;
          if (std::chrono::steady_clock::now() - lastWrite < kHeartbeat) continue;
          frames->emplace_back(": keep-alive\n\n");
        }
        for (const auto& frame : *frames) {
          if (!out.Write(frame)) return;
        }
        lastWrite = std::chrono::steady_clock::now();
      }
    };
    return reply;
  }

  std::string token_;
  std::function<void()> pageLoaded_;
  std::filesystem::path pagePath_;
  ShellInfo info_;
  std::atomic<bool> stopped_{false};
  EventHub hub_;
  FolderRequests folderRequests_;
  std::unique_ptr<LoopbackServer> server_;
  std::unique_ptr<RequestGuard> guard_;
};

}  // namespace

Status RunHttpShell(const bridge::BindingTable& table, const Hooks& hooks,
                    const HttpShellOptions& options) {
  auto shell = std::make_shared<HttpShellImpl>(
      options, options.token.empty() ? crypto::RandomHex(16) : options.token);
  // A browser tab is no window of ours: only a driven window gets the
  // window hooks. (A page load in a tab must never show the window, which
  // for a tab means opening the page again.)
  Hooks active = hooks;
  if (!options.windowHooks) {
    active.domReady = nullptr;
    active.beforeClose = nullptr;
  }
  HERALD_TRY(shell->Listen(table, active.domReady, options));
  if (options.onListening) options.onListening(shell->Port());
  if (options.printListening) std::cout << "listening on " << shell->URL() << std::endl;
  if (active.startup) active.startup(shell);
  Status shown = Ok();
  if (options.openWith) {
    shown = shell->WriteStartPage();
    if (shown) shown = options.openWith(shell->StartPagePath());
    if (!shown) {
      logging::Printf("window: {}; opening the interface in the default browser",
                      shown.error().Text());
      shown = shell->OpenPage();
    }
  } else if (options.openBrowser) {
    shown = shell->OpenPage();
  }
  // Nothing shows the interface and no one was told its address: a launcher
  // that went on serving could never be reached, so it ends.
  std::thread watcher;
  if (shown) {
    if (options.quitWhenPageGone.count() > 0) {
      watcher = std::thread(
          [shell, grace = options.quitWhenPageGone] { shell->QuitWhenPageGone(grace); });
    }
    shell->Serve();
  }
  shell->Quit();  // stops the watcher when something else ended the serving
  if (watcher.joinable()) watcher.join();
  if (active.beforeClose) (void)active.beforeClose();
  if (active.shutdown) active.shutdown();
  if (!shown) {
    return Error::Wrap("the interface cannot be shown: the default browser did not open",
                       shown.error());
  }
  return Ok();
}

}  // namespace herald::shell
