#include "telemetry/telemetry.h"

#include <gtest/gtest.h>

#include "feeds/feed_get.h"
#include "support/scripted_server.h"

namespace herald::telemetry {
namespace {

using testing::ScriptedServer;
using Json = nlohmann::ordered_json;

class TelemetryTest : public ::testing::Test {
 protected:
  Client client() const {
    return {nullptr, server.URL("/status.json"), server.URL("/leaderboard.json")};
  }
  Result<ServerStatus> status(const Json& doc) {
    server.Route("/status.json", {.body = doc.dump()});
    return FetchStatus(client(), Context::Background());
  }
  Result<Leaderboard> board(const Json& doc) {
    server.Route("/leaderboard.json", {.body = doc.dump()});
    return FetchLeaderboard(client(), Context::Background());
  }

  ScriptedServer server;
};

TEST_F(TelemetryTest, StatusFieldsAreNormalised) {
  const std::string longText(300, 'a');
  struct Case {
    Json doc;
    ServerStatus want;
  } cases[] = {
      {{{"server", "Carvossa"},
        {"status", "ONLINE"},
        {"playersOnline", -5},
        {"uptime", "3d 4h"},
        {"pingMs", 70000},
        {"announcement", "Double xp\u202e tonight\u200b!"},
        {"extra", {1, 2}}},
       {"Carvossa", "online", 0, "3d 4h", 60000, "Double xp tonight!"}},
      // The status word is not trimmed, and only four words are known.
      {{{"status", "online "}, {"playersOnline", 250000}}, {"", "unknown", 100000, "", 0, ""}},
      {{{"status", "degraded"}, {"pingMs", 12}}, {"", "unknown", 0, "", 12, ""}},
      {{{"status", "Maintenance"}}, {"", "maintenance", 0, "", 0, ""}},
      {Json::object(), {"", "unknown", 0, "", 0, ""}},
      // Member names match without regard to letter case; null is absent.
      {{{"SERVER", "x"}, {"PlayersOnline", 7}, {"uptime", nullptr}},
       {"x", "unknown", 7, "", 0, ""}},
      {{{"server", longText}, {"uptime", longText}, {"announcement", longText}},
       {longText.substr(0, 64), "unknown", 0, longText.substr(0, 32), 0, longText.substr(0, 280)}},
      {{{"playersOnline", 9223372036854775807}}, {"", "unknown", 100000, "", 0, ""}},
  };
  for (const auto& c : cases) {
    auto got = status(c.doc);
    ASSERT_TRUE(got) << c.doc.dump() << ": " << got.error().Text();
    EXPECT_EQ(ToJSON(*got), ToJSON(c.want)) << c.doc.dump();
  }
}

TEST_F(TelemetryTest, LeaderboardKeepsRankedRowsOfTheFirstTen) {
  Json rows = Json::array();
  // Twelve rows: the first has rank 0, the others ranks 2..12 (so 11 and 12
  // would pass the rank test if they were considered at all).
  for (int i = 0; i < 12; ++i) {
    rows.push_back({{"rank", i == 0 ? 0 : i + 1},
                    {"name", "G" + std::to_string(i)},
                    {"classes", {"War", "Clr", "Wiz", "Nec", "Shm", "Brd"}},
                    {"classShort", "WAR"},
                    {"level", i == 1 ? 0 : 300},
                    {"triumphScore", i == 2 ? -1 : 2000000000},
                    {"isOnline", i % 2 == 0}});
  }
  auto got = board({{"lastUpdated", "2026-12-01T10:00:00.5+01:00"}, {"topGladiators", rows}});
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(got->LastUpdated, "2026-12-01T10:00:00.5+01:00");
  ASSERT_EQ(got->TopGladiators.size(), 9u);
  EXPECT_EQ(got->TopGladiators.front().Name, "G1");
  EXPECT_EQ(got->TopGladiators.back().Name, "G9");
  const Gladiator& first = got->TopGladiators[0];
  EXPECT_EQ(first.Classes, (std::vector<std::string>{"War", "Clr", "Wiz", "Nec"}));
  EXPECT_EQ(first.Level, 1);
  EXPECT_EQ(got->TopGladiators[1].TriumphScore, 0);
  EXPECT_EQ(got->TopGladiators[2].Level, 255);
  EXPECT_EQ(got->TopGladiators[2].TriumphScore, 1000000000);
  EXPECT_FALSE(first.IsOnline);
  EXPECT_TRUE(got->TopGladiators[1].IsOnline);
}

TEST_F(TelemetryTest, UnreadableDocumentsAreUnavailable) {
  for (const char* body :
       {"", "not json", "[1,2]", R"({"playersOnline": "12"})", R"({"playersOnline": 12.5})",
        R"({"status": 1})", R"({"server": "x"} trailing)"}) {
    server.Route("/status.json", {.body = body});
    auto got = FetchStatus(client(), Context::Background());
    ASSERT_FALSE(got) << body;
    EXPECT_EQ(got.error().Text(), "Telemetry unavailable") << body;
  }
  for (const char* body : {R"({"lastUpdated": "yesterday"})", R"({"topGladiators": {}})",
                           R"({"topGladiators": [{"classes": "War"}]})",
                           R"({"topGladiators": [{"isOnline": "yes"}]})"}) {
    server.Route("/leaderboard.json", {.body = body});
    EXPECT_FALSE(FetchLeaderboard(client(), Context::Background())) << body;
  }
}

TEST_F(TelemetryTest, BodyLimitIs256KiB) {
  // A JSON object padded with blanks to an exact size.
  const auto padded = [](std::size_t size) {
    std::string body = R"({"server":"x"})";
    return body + std::string(size - body.size(), ' ');
  };
  server.Route("/status.json", {.body = padded(262144)});
  auto exact = FetchStatus(client(), Context::Background());
  ASSERT_TRUE(exact) << exact.error().Text();
  EXPECT_EQ(exact->Server, "x");
  server.Route("/status.json", {.body = padded(262145)});
  EXPECT_FALSE(FetchStatus(client(), Context::Background()));
}

TEST_F(TelemetryTest, AddressesAndStatusCodes) {
  Client c = client();
  c.StatusURL = "  ";
  auto empty = FetchStatus(c, Context::Background());
  ASSERT_FALSE(empty);
  EXPECT_TRUE(Is(empty.error(), ErrNotConfigured));
  EXPECT_EQ(empty.error().Text(), "telemetry: not configured");

  for (const std::string& address :
       std::vector<std::string>{"http://10.0.0.1/status.json", "ftp://127.0.0.1/status.json",
                                "not a url", server.URL("/missing.json")}) {
    c.StatusURL = address;
    auto got = FetchStatus(c, Context::Background());
    ASSERT_FALSE(got) << address;
    EXPECT_TRUE(Is(got.error(), ErrUnavailable)) << address;
  }
  EXPECT_EQ(server.RequestCount("/missing.json"), 1u);

  server.Route("/status.json", {.status = 503, .body = R"({"status":"online"})"});
  EXPECT_FALSE(FetchStatus(client(), Context::Background()));
}

TEST_F(TelemetryTest, RedirectsStayOnAllowedAddressesAndAtMostTwo) {
  server.Route("/status.json", {.body = R"({"status":"online"})"});
  server.Route("/one", {.status = 302, .location = "/status.json"});
  server.Route("/two", {.status = 302, .location = "/one"});
  server.Route("/three", {.status = 302, .location = "/two"});
  server.Route("/away", {.status = 302, .location = "http://10.0.0.1/status.json"});
  Client c = client();
  c.StatusURL = server.URL("/two");
  EXPECT_TRUE(FetchStatus(c, Context::Background()));
  c.StatusURL = server.URL("/three");
  EXPECT_FALSE(FetchStatus(c, Context::Background()));
  c.StatusURL = server.URL("/away");
  EXPECT_FALSE(FetchStatus(c, Context::Background()));

  // The policy itself: which hops it refuses, and with what.
  const auto policy = feeds::FeedRedirects(feeds::ErrDowngrade);
  struct Case {
    int made;
    const char* from;
    const char* to;
    const Sentinel* want;  // nullptr: followed
  } cases[] = {
      {1, "https://a.example/s", "https://b.example/s", nullptr},
      {2, "http://127.0.0.1/s", "http://localhost:8080/s", nullptr},
      {3, "https://a.example/s", "https://a.example/t", &feeds::ErrUnsafeRedirect},
      {1, "https://a.example/s", "http://127.0.0.1/s", &feeds::ErrDowngrade},
      {1, "https://a.example/s", "http://a.example/s", &feeds::ErrUnsafeRedirect},
      {1, "http://127.0.0.1/s", "ftp://127.0.0.1/s", &feeds::ErrUnsafeRedirect},
  };
  for (const auto& c : cases) {
    Status got = policy(c.made, c.from, c.to);
    if (!c.want) {
      EXPECT_TRUE(got) << c.from << " -> " << c.to;
    } else {
      ASSERT_FALSE(got) << c.from << " -> " << c.to;
      EXPECT_TRUE(Is(got.error(), *c.want)) << c.from << " -> " << c.to;
    }
  }
}

}  // namespace
}  // namespace herald::telemetry
