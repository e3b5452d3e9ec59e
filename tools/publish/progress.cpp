/*
 * Shows one progress line that worker threads update through atomic counters. Each update tries to
 * redraw, but only one thread draws at a time, and at most once every 100 ms. Finish forces a last
 * draw and ends the line.
 */
#include "publish/progress.h"

#include <ostream>

#include <fmt/format.h>

namespace herald::publish {

Progress::Progress(std::ostream* out, std::string label, std::size_t files, std::uint64_t bytes)
    : out_(out), label_(std::move(label)), files_(files), bytes_(bytes) {}

void Progress::AddBytes(std::uint64_t n) {
  bytesDone_ += n;
  draw(false);
}

void Progress::FileDone() {
  ++filesDone_;
  draw(false);
}

void Progress::Finish() {
  if (out_ == nullptr) return;
  draw(true);
  std::lock_guard lock(drawMu_);
  *out_ << '\n' << std::flush;
}

void Progress::draw(bool force) {
  if (out_ == nullptr) return;
  // If another thread holds the draw mutex, a normal update returns at once instead of waiting. A
  // forced draw waits for the lock.
  std::unique_lock lock(drawMu_, std::try_to_lock);
  if (!lock.owns_lock() && !force) return;
  if (!lock.owns_lock()) lock.lock();
  const auto now = std::chrono::steady_clock::now();
  // Updates skipped here are shown by the next draw, because the counters keep accumulating.
  if (!force && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  const std::uint64_t done = bytesDone_;
  // A zero total shows 100%. For example, 512 of 2048 bytes shows 25%.
  const unsigned percent = bytes_ == 0 ? 100U : static_cast<unsigned>(done * 100 / bytes_);
  *out_ << fmt::format("\r{} {}/{} files, {} of {} ({}%)\x1b[K", label_, filesDone_.load(), files_,
                       FormatBytes(done), FormatBytes(bytes_), percent)
        << std::flush;
}

std::string FormatBytes(std::uint64_t n) {
  constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(n);
  std::size_t unit = 0;
  // Divides until the value is below 1024 or the unit is TiB: 1536 gives "1.5 KiB". Below 1024 the
  // exact count is printed, as in "12 B".
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  return unit == 0 ? fmt::format("{} B", n) : fmt::format("{:.1f} {}", value, kUnits[unit]);
}

}  // namespace herald::publish
