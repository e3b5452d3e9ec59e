// The community feeds over the bridge: a launcher configured with loopback
// status, leaderboard and changelog addresses shows them, and keeps showing
// the last good data when the feeds fail.
#include <gtest/gtest.h>

#include "e2e/dev_launcher_fixture.h"

namespace herald::testing {
namespace {

// Serves a launcher configuration whose status, leaderboard and changelog addresses all point at
// the scripted loopback server, so every feed the launcher fetches comes from the routes set
// below.
class FeedsTest : public DevLauncherFixture {
 protected:
  FeedsTest() {
    json doc = {{"server",
                 {{"statusApi", server->URL("/status.json")},
                  {"leaderboardApi", server->URL("/leaderboard.json")}}},
                {"links", {{"changelogUrl", server->URL("/changelog.md")}}}};
    server->Route("/launcher_config.json", {.body = doc.dump()});
    // The status feed carries values the launcher has to tidy: an upper-case status, a negative
    // player count and a right-to-left override at the end of the announcement.
    server->Route("/status.json",
                  {.body = R"({"server":"Carvossa","status":"MAINTENANCE","playersOnline":-3,
                               "announcement":"Back at 18:00\u202e"})"});
    // The first entry has rank 0 and no other fields, and the test expects it to be dropped; only
    // Ayla's entry should reach the view.
    server->Route("/leaderboard.json",
                  {.body = R"({"lastUpdated":"2026-12-14T21:00:00Z","topGladiators":[
                       {"rank":0,"name":"Nobody"},{"rank":1,"name":"Ayla","level":70,
                        "classes":["Warrior"],"classShort":"WAR","triumphScore":880,"isOnline":true}]})"});
    // The changelog is served with an ETag, so a later fetch can be a conditional one.
    server->Route("/changelog.md",
                  {.body = "# Patch 7\n\n- Boats sail again.\n", .etag = "\"p7\""});
  }
};

TEST_F(FeedsTest, ViewsOfLoopbackFeedsSurviveTheirFailure) {
  auto launcher = start();
  EventRecorder events(*launcher);
  awaitConfig(events);

  json status = launcher->Call("GetServerStatus")["result"];
  EXPECT_EQ(status["available"], true) << status.dump();
  EXPECT_EQ(status["message"], "");
  // Expected view of the status: status lower-cased, players clamped from -3 to 0, the missing
  // uptime and ping given empty defaults, and the override character removed from the
  // announcement.
  EXPECT_EQ(status["status"], (json{{"server", "Carvossa"},
                                    {"status", "maintenance"},
                                    {"playersOnline", 0},
                                    {"uptime", ""},
                                    {"pingMs", 0},
                                    {"announcement", "Back at 18:00"}}));
  json board = launcher->Call("GetLeaderboard")["result"];
  ASSERT_EQ(board["available"], true) << board.dump();
  EXPECT_EQ(board["leaderboard"]["lastUpdated"], "2026-12-14T21:00:00Z");
  // The surviving entry comes back with its fields in this order, which an ordered_json comparison
  // checks.
  EXPECT_EQ(board["leaderboard"]["topGladiators"], (json::array({{{"rank", 1},
                                                                  {"name", "Ayla"},
                                                                  {"classes", {"Warrior"}},
                                                                  {"classShort", "WAR"},
                                                                  {"level", 70},
                                                                  {"triumphScore", 880},
                                                                  {"isOnline", true}}})));
  json changelog = launcher->Call("GetChangelog")["result"];
  EXPECT_EQ(changelog["markdown"], "# Patch 7\n\n- Boats sail again.\n");
  EXPECT_EQ(changelog["source"], "remote");
  EXPECT_EQ(changelog["message"], "");

  // The feeds fail: the views keep their data, and a refresh is announced.
  server->Route("/leaderboard.json", {.status = 502});
  server->Route("/changelog.md", {.status = 502});
  // Counting the announcements already recorded lets WaitFor ask for one more: with 1 recorded, it
  // waits until there are 2, so an earlier event cannot satisfy it.
  const std::size_t announced = events.Named("telemetry:updated").size();
  json refreshed = launcher->Call("RefreshLeaderboard")["result"];
  // With the leaderboard feed answering 502, the refresh still returns the view it returned
  // before.
  EXPECT_EQ(refreshed, board);
  EXPECT_TRUE(events.WaitFor("telemetry:updated", 10s, announced + 1));
  // The announcement made by the failed refresh carries null data.
  EXPECT_TRUE(events.Named("telemetry:updated").back().is_null());
  json cached = launcher->Call("RefreshChangelog")["result"];
  EXPECT_EQ(cached["markdown"], changelog["markdown"]);
  // The changelog falls back to its cached copy, keeping the earlier fetch time and reporting no
  // message.
  EXPECT_EQ(cached["source"], "cache");
  EXPECT_EQ(cached["fetchedAt"], changelog["fetchedAt"]);
  EXPECT_EQ(cached["message"], "");
}

}  // namespace
}  // namespace herald::testing
