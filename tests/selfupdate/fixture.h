// Shared pieces of the staging and installation tests: a loopback release
// server in development loopback mode and a real program to publish.
#pragma once

#include <filesystem>
#include <string>

#include "base/strings.h"
#include "crypto/sha256.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "selfupdate/addresses.h"
#include "selfupdate/latest.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

namespace herald::selfupdate {

// The bytes of a small program of the platform's launcher format.
inline const std::string& UpdatedLauncherBytes() {
  static const std::string bytes = *platform::ReadFile(HERALD_UPDATED_LAUNCHER);
  return bytes;
}

// A release of `version` publishing `bytes`, as the stored check result has it.
inline Latest ReleaseOf(const std::string& version, const std::string& url,
                        const std::string& bytes) {
  Latest l;
  l.SchemaVersion = 1;
  l.Version = version;
  l.URL = url;
  l.SHA256 = crypto::Sha256Hex(bytes);
  l.Size = static_cast<std::int64_t>(bytes.size());
  return l;
}

// A loopback release server that HERALD_LATEST_URL points at.
class ReleaseServer {
 public:
  ReleaseServer() : env_(kLatestURLVariable, server.URL("/launcher_latest.json").c_str()) {}

  // The loopback program address of `version`.
  std::string ProgramURL(const std::string& version) const {
    return loopbackHTTPURL(ParseURL(server.BaseURL())->host, version);
  }
  // Publishes `bytes` at the program address of `version`; returns the release.
  Latest Publish(const std::string& version, const std::string& bytes) {
    const std::string url = ProgramURL(version);
    server.Route(ParseURL(url)->path, {.body = bytes});
    return ReleaseOf(version, url, bytes);
  }

  testing::ScriptedServer server;

 private:
  testing::ScopedEnv env_;
};

}  // namespace herald::selfupdate
