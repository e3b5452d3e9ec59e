#include "shell/http/http_shell.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <list>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "crypto/random.h"
#include "platform/open.h"
#include "shell/assets.h"
#include "shell/http/request_guard.h"

namespace herald::shell {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr std::size_t kMaxQueuedEvents = 1024;
constexpr auto kHeartbeat = 15s;

// One connected event stream.
struct Subscriber {
  std::deque<std::string> pending;  // encoded SSE frames
};

class HttpShellImpl final : public Shell {
 public:
  explicit HttpShellImpl(std::string token) : token_(std::move(token)) {}

  void Emit(std::string_view event, const json& data) override {
    std::string frame = fmt::format("event: {}\ndata: {}\n\n", event,
                                    data.dump(-1, ' ', false, json::error_handler_t::replace));
    {
      std::lock_guard lock(mu_);
      for (auto& sub : subscribers_) {
        if (sub.pending.size() >= kMaxQueuedEvents) sub.pending.pop_front();
        sub.pending.push_back(frame);
      }
    }
    cv_.notify_all();
  }

  void Show() override {}
  void Minimise() override {}
  void Unminimise() override {}

  Status OpenURL(const std::string& url) override { return platform::OpenURL(url); }

  void Quit() override {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
  }

  // Serves until Quit. The server only honours stop() once it is accepting,
  // so the stop is repeated until the serving thread has really ended.
  void Serve() {
    std::atomic<bool> served{false};
    std::thread serving([&] {
      server_.listen_after_bind();
      served = true;
      Quit();  // a server that stops on its own ends the session too
    });
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return stopping_; });
    }
    while (!served) {
      server_.stop();
      std::this_thread::sleep_for(10ms);
    }
    serving.join();
  }

  httplib::Server& Server() { return server_; }
  const std::string& Token() const { return token_; }

  // Streams events to one client until it goes away or the shell stops.
  void Stream(httplib::Response& res) {
    auto sub = std::make_shared<std::list<Subscriber>::iterator>();
    {
      std::lock_guard lock(mu_);
      *sub = subscribers_.emplace(subscribers_.end());
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, sub](std::size_t, httplib::DataSink& sink) {
          std::deque<std::string> frames;
          {
            std::unique_lock lock(mu_);
            cv_.wait_for(lock, kHeartbeat, [&] { return stopping_ || !(*sub)->pending.empty(); });
            if (stopping_) {
              sink.done();
              return false;
            }
            frames.swap((*sub)->pending);
          }
          if (frames.empty()) frames.emplace_back(": keep-alive\n\n");
          for (const auto& frame : frames) {
            if (!sink.write(frame.data(), frame.size())) return false;
          }
          return true;
        },
        [this, sub](bool) {
          std::lock_guard lock(mu_);
          subscribers_.erase(*sub);
        });
  }

 private:
  std::string token_;
  httplib::Server server_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::list<Subscriber> subscribers_;
  bool stopping_ = false;
};

void answerJSON(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void handleCall(const bridge::BindingTable& table, const httplib::Request& req,
                httplib::Response& res) {
  json envelope = json::parse(req.body, nullptr, /*allow_exceptions=*/false);
  if (envelope.is_discarded() || !envelope.is_object()) {
    return answerJSON(res, 400, {{"error", "bridge: request body must be a JSON object"}});
  }
  auto method = envelope.find("method");
  if (method == envelope.end() || !method->is_string()) {
    return answerJSON(res, 400, {{"error", "bridge: \"method\" must be a string"}});
  }
  json args = json::array();
  if (auto a = envelope.find("args"); a != envelope.end() && !a->is_null()) {
    if (!a->is_array())
      return answerJSON(res, 400, {{"error", "bridge: \"args\" must be an array"}});
    args = *a;
  }
  auto result = table.Invoke(method->get<std::string>(), args);
  if (!result) return answerJSON(res, 200, {{"error", result.error().Text()}});
  answerJSON(res, 200, {{"result", std::move(*result)}});
}

void setCommonHeaders(httplib::Response& res) {
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("X-Frame-Options", "DENY");
}

}  // namespace

Status RunHttpShell(const bridge::BindingTable& table, const Hooks& hooks,
                    const HttpShellOptions& options) {
  auto shell = std::make_shared<HttpShellImpl>(options.token.empty() ? crypto::RandomHex(16)
                                                                     : options.token);
  auto& server = shell->Server();
  server.new_task_queue = [] { return new httplib::ThreadPool(24); };
  server.set_payload_max_length(options.maxRequestBytes);
  server.set_keep_alive_timeout(5);
  server.set_read_timeout(10s);

  const int port = options.port > 0
                       ? (server.bind_to_port("127.0.0.1", options.port) ? options.port : -1)
                       : server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    return Error(fmt::format("bridge: cannot listen on 127.0.0.1:{}", options.port));
  }
  RequestGuard guard(shell->Token(), port);

  server.set_pre_routing_handler([&guard](const httplib::Request& req, httplib::Response& res) {
    setCommonHeaders(res);
    auto verdict = guard.Check(req.method, req.path, req.get_header_value("Host"),
                               req.get_header_value("Authorization"),
                               req.get_header_value("Cookie"), req.get_param_value("token"));
    if (verdict == RequestGuard::Verdict::kDenied) {
      answerJSON(res, 403, {{"error", "forbidden"}});
      return httplib::Server::HandlerResponse::Handled;
    }
    if (verdict == RequestGuard::Verdict::kAllowedSetCookie) {
      res.set_header("Set-Cookie", guard.CookieHeader());
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    std::string text = res.status == 413 ? "bridge: request body too large"
                                         : fmt::format("bridge: http status {}", res.status);
    answerJSON(res, res.status, {{"error", text}});
  });
  server.Post("/api/call", [&table](const httplib::Request& req, httplib::Response& res) {
    handleCall(table, req, res);
  });
  server.Get("/api/events", [impl = shell.get()](const httplib::Request&, httplib::Response& res) {
    // The server lives inside the shell, so its handlers may use the
    // shell without owning it (owning it would keep both alive forever).
    impl->Stream(res);
  });
  server.Get(R"(/.*)", [&hooks](const httplib::Request& req, httplib::Response& res) {
    const Asset* asset = FindAsset(req.path);
    if (asset == nullptr) return answerJSON(res, 404, {{"error", "not found"}});
    res.set_header("Cache-Control", "no-store");
    res.set_header("Content-Security-Policy",
                   "default-src 'self'; img-src 'self' data: https:; style-src 'self' "
                   "'unsafe-inline'; connect-src 'self'; frame-ancestors 'none'");
    res.set_content(std::string(asset->bytes), std::string(ContentTypeFor(asset->path)));
    if (asset->path == "/index.html" && hooks.domReady) hooks.domReady();
  });

  const std::string url = fmt::format("http://127.0.0.1:{}/?token={}", port, shell->Token());
  std::cout << "listening on " << url << std::endl;

  if (hooks.startup) hooks.startup(shell);
  if (options.openBrowser) (void)platform::OpenURL(url);
  shell->Serve();
  if (hooks.shutdown) hooks.shutdown();
  return Ok();
}

}  // namespace herald::shell
