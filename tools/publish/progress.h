// Progress of long work (hashing, copying) on a terminal: one line, redrawn
// at most ten times a second, from any number of worker threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>

namespace herald::publish {

class Progress {
 public:
  // Draws on `out`; nothing when it is null (output is not a terminal).
  Progress(std::ostream* out, std::string label, std::size_t files, std::uint64_t bytes);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Safe from any thread.
  void AddBytes(std::uint64_t n);
  void FileDone();
  // Draws the final state and ends the line.
  void Finish();

 private:
  void draw(bool force);

  std::ostream* const out_;
  const std::string label_;
  const std::size_t files_;
  const std::uint64_t bytes_;
  std::atomic<std::size_t> filesDone_{0};
  std::atomic<std::uint64_t> bytesDone_{0};
  std::mutex drawMu_;
  std::chrono::steady_clock::time_point lastDraw_{};
};

// "1.5 GiB", "320 KiB", "12 B".
std::string FormatBytes(std::uint64_t n);

}  // namespace herald::publish
