#include "app/release_freshness.h"

#include <gtest/gtest.h>

#include "patch/patch.h"
#include "support/temp_dir.h"

namespace herald::app {
namespace {

// Each step offers a release time for an environment; the record carries over
// from step to step, as it does across launcher runs.
TEST(ReleaseFreshness, RefusesOnlyWhatIsOlderThanTheNewestSeen) {
  testing::TempDir dir;
  struct Step {
    const char* env;
    const char* generatedAt;
    bool accepted;
  } steps[] = {
      {"live", "2026-12-01T12:00:00Z", true},        // nothing seen yet
      {"live", "2026-12-01T12:00:00Z", true},        // the same release again
      {"live", "2026-12-10T08:00:00Z", true},        // a newer one
      {"live", "2026-12-01T12:00:00Z", false},       // the first one replayed
      {"live", "2026-12-10T07:59:59.999Z", false},   // a fraction older
      {"live", "2026-12-10T09:00:00+01:00", true},   // the same instant in another offset
      {"live", "2026-12-10T09:30:00+02:00", false},  // later on the clock, earlier in time
      {"test", "2026-11-01T00:00:00Z", true},        // every environment has its own
      {"live", "2026-12-10T08:00:00.5Z", true},
  };
  for (const Step& s : steps) {
    Status st = AcceptReleaseGeneration(dir.Path(), s.env, s.generatedAt);
    EXPECT_EQ(st.has_value(), s.accepted) << s.env << " " << s.generatedAt;
    if (!st) {
      EXPECT_EQ(patch::UserMessage(st.error()), kOlderReleaseSentence);
      EXPECT_NE(patch::Detail(st.error()).find(s.generatedAt), std::string::npos);
    }
  }
  EXPECT_EQ(dir.Read("live.newest"), "2026-12-10T08:00:00.5Z\n");

  // A record that is not a time counts as none and is replaced.
  dir.Write("live.newest", "not a time");
  EXPECT_TRUE(AcceptReleaseGeneration(dir.Path(), "live", "2020-01-01T00:00:00Z"));
  EXPECT_EQ(dir.Read("live.newest"), "2020-01-01T00:00:00Z\n");
}

}  // namespace
}  // namespace herald::app
