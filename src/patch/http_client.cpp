// The shared HTTP client of patch traffic.
#include "patch/engine.h"

namespace herald::patch {
namespace {

using namespace std::chrono_literals;

// Connection set-up (TLS handshake included) and the wait for the response
// headers are bounded; a whole transfer is not, so a long payload is bounded
// only by the downloader's stall timeout. TCP keep-alive is on in every
// backend.
class patchClient final : public net::HttpClient {
 public:
  Result<net::Response> Get(const Context& ctx, const net::Request& request) override {
    net::Request limited = request;
    if (limited.connectTimeout.count() == 0) limited.connectTimeout = 15s;
    if (limited.responseHeaderTimeout.count() == 0) limited.responseHeaderTimeout = 30s;
    return inner_->Get(ctx, limited);
  }

 private:
  std::shared_ptr<net::HttpClient> inner_ = net::NewHttpClient();
};

}  // namespace

std::shared_ptr<net::HttpClient> PatchHTTPClient() {
  static const std::shared_ptr<net::HttpClient> shared = std::make_shared<patchClient>();
  return shared;
}

}  // namespace herald::patch
