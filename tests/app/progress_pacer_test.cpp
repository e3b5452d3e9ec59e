// What of a patch's progress reaches the page: milestones always, the
// moving figures at a pace a page can draw.
#include <gtest/gtest.h>

#include <vector>

#include "app/progress_pacer.h"

namespace herald::app {
namespace {

using namespace std::chrono_literals;

// One report: the milliseconds from the start at which it arrives, the event, and whether the
// pacer should pass it on.
struct Step {
  int atMs;
  patch::Event event;
  bool sent;
};

// Traced: the first report of a phase passes at 0 ms. Reports at 1 and 50 ms are held, and 101 ms
// passes because enough time has gone by since 0 ms. At 150 ms a report is held again, only 49 ms
// after 101. Done equal to Total passes at once, as do a new phase and a failure. After the
// placing report sent at 161 ms, everything is held until the one at 300 ms, 139 ms later.
TEST(ProgressPacer, PassesMilestonesAndPacesTheRest) {
  const std::vector<Step> steps = {
      {0, {.Phase = "downloading", .Total = 1000}, true},  // the phase starts
      {1, {.Phase = "downloading", .Path = "a", .Done = 10, .Total = 1000}, false},
      {50, {.Phase = "downloading", .Path = "a", .Done = 20, .Total = 1000}, false},
      {101, {.Phase = "downloading", .Path = "a", .Done = 30, .Total = 1000}, true},
      {150, {.Phase = "downloading", .Path = "b", .Done = 40, .Total = 1000}, false},
      {160, {.Phase = "downloading", .Path = "b", .Done = 1000, .Total = 1000}, true},  // end
      {161, {.Phase = "placing", .Total = 3}, true},
      {162, {.Phase = "placing", .Path = "a", .Total = 3}, false},
      {163, {.Phase = "verifying", .Path = "a"}, false},  // part of installing
      {164, {.Phase = "placing", .Path = "a", .Done = 1, .Total = 3}, false},
      {300, {.Phase = "verifying", .Path = "b"}, true},  // an interval passed
      {301, {.Phase = "placing", .Path = "c", .Done = 3, .Total = 3}, true},
      {302, {.Phase = "hashing", .Path = "a", .Done = 0, .Total = 2}, true},  // new phase
      {303, {.Phase = "hashing", .Path = "b", .Done = 1, .Total = 2}, false},
      {304, {.Phase = "failed", .Message = "why"}, true},
  };
  ProgressPacer pacer;
  const auto start = ProgressPacer::Clock::now();
  for (const Step& s : steps) {
    EXPECT_EQ(pacer.ShouldSend(s.event, start + std::chrono::milliseconds(s.atMs)), s.sent)
        << s.atMs << " ms: " << s.event.Phase << " " << s.event.Path;
  }
}

TEST(ProgressPacer, TheFirstReportAlwaysPasses) {
  // A zero time point still passes, because nothing has been sent yet.
  ProgressPacer pacer;
  EXPECT_TRUE(pacer.ShouldSend({.Phase = "hashing", .Path = "x", .Total = 9},
                               ProgressPacer::Clock::time_point{}));
}

}  // namespace
}  // namespace herald::app
