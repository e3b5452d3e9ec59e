#include "loopback/server.h"

#include <chrono>
#include <thread>

#include <fmt/format.h>

namespace herald::loopback {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

Result<std::unique_ptr<LoopbackServer>> LoopbackServer::Listen(int port,
                                                               LoopbackServerLimits limits,
                                                               RequestHandler handler) {
  auto listener = TcpListener::Listen(port);
  if (!listener) {
    return Error::Wrap(fmt::format("cannot listen on 127.0.0.1:{}", port), listener.error());
  }
  return std::unique_ptr<LoopbackServer>(
      new LoopbackServer(std::move(*listener), limits, std::move(handler)));
}

LoopbackServer::~LoopbackServer() {
  Stop();
  std::unique_lock lock(mu_);
  idle_.wait(lock, [this] { return active_ == 0; });
}

void LoopbackServer::Serve() {
  while (true) {
    auto accepted = listener_.Accept();
    if (!accepted) break;  // stopped
    auto conn = std::make_shared<TcpConnection>(std::move(*accepted));
    const Admission admission = admit(conn.get());
    if (admission == Admission::kStopped) break;
    if (admission == Admission::kRefuse) {
      // Refused at once; the kernel's buffer takes a short answer without waiting.
      const HttpResponse busy = ErrorResponse(503, "bridge: too many connections");
      (void)conn->Write(FormatResponseHead(busy, false, busy.body.size()) + busy.body,
                        Clock::now() + std::chrono::milliseconds(100));
      continue;
    }
    std::thread([this, conn] { serve(conn); }).detach();
  }
  Stop();
  listener_.Release();
  std::unique_lock lock(mu_);
  idle_.wait(lock, [this] { return active_ == 0; });
}

LoopbackServer::Admission LoopbackServer::admit(TcpConnection* conn) {
  using Outcome = ConnectionTable::Admission::Outcome;
  // A pending connection whose request has arrived is about to answer it.
  const auto quiet = [](TcpConnection* pending) { return !pending->HasInput(); };
  std::unique_lock lock(mu_);
  while (!stopping_) {
    const auto taken = table_.Admit(conn, Clock::now(), quiet);
    switch (taken.outcome) {
      case Outcome::kAdmitted:
        // Its thread still holds it: it leaves the table only under this lock.
        if (taken.displaced != nullptr) taken.displaced->Shutdown();
        ++active_;
        return Admission::kServe;
      case Outcome::kRefused:
        return Admission::kRefuse;
      case Outcome::kWait:
        // Stop, and every connection that ends, wake this early.
        idle_.wait_until(lock, taken.retryAt);
        break;
    }
  }
  return Admission::kStopped;
}

void LoopbackServer::serve(const std::shared_ptr<TcpConnection>& conn) {
  ServeConnection(*conn, limits_, handler_, [this, c = conn.get()](ConnectionPhase phase) {
    std::lock_guard lock(mu_);
    table_.SetPhase(c, phase);
  });
  {
    std::lock_guard lock(mu_);
    table_.Remove(conn.get());
  }
  conn->Shutdown();
  // The last touch of the server: Serve and the destructor wait for active_
  // to reach zero under this lock.
  std::lock_guard lock(mu_);
  --active_;
  idle_.notify_all();
}

void LoopbackServer::Stop() {
  std::lock_guard lock(mu_);
  stopping_ = true;
  idle_.notify_all();
  listener_.Close();
  for (TcpConnection* conn : table_.All()) conn->Shutdown();
}

}  // namespace herald::loopback
