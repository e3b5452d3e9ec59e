// A downloader against the scripted loopback server, writing into a
// temporary folder, with pauses between attempts recorded instead of waited.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "crypto/sha256.h"
#include "download/download.h"
#include "platform/file.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

namespace herald::download {

class FetchTest : public ::testing::Test {
 protected:
  using Response = herald::testing::ScriptedResponse;
  using Request = herald::testing::RecordedRequest;

  FetchTest() {
    downloader_.ChunkSize = 4096;
    downloader_.StallTimeout = std::chrono::milliseconds(2'000);
    downloader_.Sleep = [this](const Context& ctx, std::chrono::milliseconds pause) {
      pauses_.push_back(pause);
      return !ctx.Done();
    };
    partPath_ += ".part";
  }

  // Fetches `path` of the server, expecting `body`.
  Status Fetch(const std::string& path, std::string_view body,
               const Context& ctx = Context::Background()) {
    return FetchAs(path, crypto::Sha256Hex(body), static_cast<std::int64_t>(body.size()), ctx);
  }
  Status FetchAs(const std::string& path, const std::string& sha256, std::int64_t size,
                 const Context& ctx = Context::Background()) {
    return downloader_.Fetch(
        ctx, server_.URL(path), dest_, sha256, size,
        [this](std::int64_t have, std::int64_t want) { progress_.emplace_back(have, want); });
  }

  // The Range header of each request to `path`, "" when it had none.
  std::vector<std::string> Ranges(const std::string& path) const {
    std::vector<std::string> out;
    for (const auto& r : server_.Requests(path)) out.push_back(r.Header("Range"));
    return out;
  }

  void WritePart(std::string_view bytes) const { dir_.Write("cache/payload.bin.part", bytes); }
  static std::string Read(const std::filesystem::path& p) {
    auto content = platform::ReadFile(p);
    return content ? *content : "<unreadable>";
  }

  herald::testing::ScriptedServer server_;
  herald::testing::TempDir dir_;
  std::filesystem::path dest_ = dir_ / "cache" / "payload.bin";
  std::filesystem::path partPath_ = dest_;
  Downloader downloader_;
  std::vector<std::chrono::milliseconds> pauses_;
  std::vector<std::pair<std::int64_t, std::int64_t>> progress_;
};

}  // namespace herald::download
