// The scripted server over HTTPS, for the https-only rules. Its certificate
// (for 127.0.0.1, ::1 and localhost) comes from a throwaway certificate
// authority made for this server alone, so only a client that is given
// CAFile() trusts it.
#pragma once

#include <memory>
#include <string>

#include "support/scripted_server.h"

namespace herald::testing {

class TlsServer : public ScriptedServer {
 public:
  TlsServer();
  ~TlsServer() override;

  // Path of the PEM file holding the test CA's certificate; pass it as
  // net::Request::caFile. The file lives as long as the server.
  std::string CAFile() const;

  // Why this build cannot run a TLS server, or nullptr when it can. Tests
  // that need one start with:
  //   if (const char* why = TlsServer::UnavailableReason()) GTEST_SKIP() << why;
  static const char* UnavailableReason();

 private:
  struct Authority;
  explicit TlsServer(std::shared_ptr<Authority> authority);
  std::shared_ptr<Authority> authority_;
};

}  // namespace herald::testing
