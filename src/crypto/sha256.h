// SHA-256 of bytes, of a stream of chunks and of a file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace herald::crypto {

using Digest = std::array<std::uint8_t, 32>;

// Incremental hashing. Not thread-safe; one instance per stream.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(std::string_view bytes);
  Digest Finish();
  // Lowercase hex of Finish().
  std::string FinishHex();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

Digest Sha256Of(std::string_view bytes);
std::string Sha256Hex(std::string_view bytes);

// Lowercase hex SHA-256 of a file's content, read as a stream. Errors read
// "hash file <quoted path>: <cause>".
Result<std::string> SHA256File(const std::filesystem::path& path);

}  // namespace herald::crypto
