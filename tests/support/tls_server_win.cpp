// The Windows stand-in for the TLS test server. Its certificates are made
// with OpenSSL, which has no mingw-w64 build here, so HTTPS tests skip on
// Windows with UnavailableReason(); the server below answers plain HTTP only
// so that a fixture holding one still constructs.
#include <httplib.h>

#include "support/tls_server.h"

namespace herald::testing {

struct TlsServer::Authority {};

TlsServer::TlsServer() : TlsServer(std::make_shared<Authority>()) {}

TlsServer::TlsServer(std::shared_ptr<Authority> authority)
    : ScriptedServer(std::make_unique<httplib::Server>(), "https"),
      authority_(std::move(authority)) {}

TlsServer::~TlsServer() = default;

std::string TlsServer::CAFile() const { return std::string(); }

const char* TlsServer::UnavailableReason() {
  return "no TLS test server in the Windows build: its certificates are made with OpenSSL, "
         "which has no mingw-w64 build here (HTTPS is covered by the Linux suites)";
}

}  // namespace herald::testing
