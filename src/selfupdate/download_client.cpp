// The client of program downloads.
#include <chrono>

#include "selfupdate/internal.h"

namespace herald::selfupdate {
namespace {

using namespace std::chrono_literals;

// Connection set-up and the wait for the response headers are bounded; the
// whole transfer is not (the caller's context and the downloader's stall
// timeout bound it). Every redirect goes through downloadRedirectPolicy.
class limitedClient final : public net::HttpClient {
 public:
  herald::Result<net::Response> Get(const Context& ctx, const net::Request& request) override {
    net::Request limited = request;
    limited.connectTimeout = 30s;
    limited.responseHeaderTimeout = 30s;
    limited.redirectPolicy = downloadRedirectPolicy();
    return inner_->Get(ctx, limited);
  }

 private:
  std::shared_ptr<net::HttpClient> inner_ = net::NewHttpClient();
};

}  // namespace

std::shared_ptr<net::HttpClient> downloadClient(std::shared_ptr<net::HttpClient> given) {
  if (given) return given;
  return std::make_shared<limitedClient>();
}

}  // namespace herald::selfupdate
