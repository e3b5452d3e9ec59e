/*
 * Tests Engine::Plan through EngineFixture, which publishes a Release to a test server and
 * provides a client folder. A plan sorts the manifest into ToFetch (one entry per payload),
 * ToPlace (one per destination), Satisfied, KeptLocal and ToRemove, and sums TotalBytes. plan(m)
 * plans the fixture's client folder, while engine.Plan takes the folder, context and an optional
 * hash hook directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "crypto/sha256.h"
#include "patch/engine.h"
#include "patch/engine_fixture.h"
#include "patch/patch.h"

namespace herald::patch::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class PlanTest : public EngineFixture {};

// The mandatory release accounts for 5 fetches and 9 placements, as the other counts imply. Adding
// zone.txt at two destinations makes 5 + 1 = 6 fetches and 9 + 2 = 11 placements.
TEST_F(PlanTest, EmptyFolderFetchesEachPayloadOnceAndPlacesEveryDestination) {
  Release r = Release::WithMandatory();
  r.files.push_back({.path = "maps/zone.txt", .content = "zone", .dest = {".", "Resources"}});
  auto p = plan(publish(r));
  ASSERT_TRUE(p) << p.error().Text();
  EXPECT_EQ(p->ToFetch.size(), 6u);
  EXPECT_EQ(p->ToPlace.size(), 11u);
  std::int64_t total = 0;
  // Each file's content is summed once, however many destinations it has.
  for (const auto& f : r.files) total += static_cast<std::int64_t>(f.content.size());
  EXPECT_EQ(p->TotalBytes, total);  // a payload at two destinations counts once
  // The URL is built from the served path: "maps/zone.txt" becomes "/live/files/maps__zone.txt".
  EXPECT_EQ(p->ToFetch.back().URL, server.URL("/live/files/maps__zone.txt"));
  EXPECT_EQ(p->ToPlace.back().PlacedRel, "Resources/maps/zone.txt");
  // The "Resources" destination puts the file under client/Resources/maps.
  EXPECT_EQ(p->ToPlace.back().DestPath, client.Path() / "Resources" / "maps" / "zone.txt");
  EXPECT_FALSE(p->NothingToDo());
}

// Covers five cases. An optional file with other content is kept. An optional name that is now a
// folder is kept. A required name that is now a folder is placed. A missing optional file is
// placed. A file with an explicit URL is fetched from that URL.
TEST_F(PlanTest, ClassifiesWhatIsAlreadyThere) {
  Release r = Release::WithMandatory();
  r.files.push_back({.path = "opt.txt", .content = "ours", .cls = "optional"});
  r.files.push_back({.path = "optdir", .content = "ours", .cls = "optional"});
  r.files.push_back({.path = "reqdir", .content = "ours"});
  r.files.push_back({.path = "absent-opt.txt", .content = "ours", .cls = "optional"});
  r.files.push_back({.path = "explicit.bin", .content = "x", .url = "http://127.0.0.1:1/exact"});
  auto m = publish(r);
  installRelease();
  // Only the Resources copy of spells_us.txt is removed; the one at the root stays in place.
  std::filesystem::remove(client / "Resources" / "spells_us.txt");
  client.Write("opt.txt", "the player's own");
  std::filesystem::remove(client / "optdir");
  std::filesystem::remove(client / "reqdir");
  std::filesystem::create_directory(client / "optdir");
  std::filesystem::create_directory(client / "reqdir");
  std::filesystem::remove(client / "absent-opt.txt");
  std::filesystem::remove(client / "explicit.bin");

  auto p = plan(m);
  ASSERT_TRUE(p) << p.error().Text();
  // KeptLocal and ToPlace both list entries in manifest order.
  EXPECT_THAT(p->KeptLocal, ElementsAre("opt.txt", "optdir"));
  std::vector<std::string> placed;
  for (const auto& item : p->ToPlace) placed.push_back(item.PlacedRel);
  EXPECT_THAT(placed,
              ElementsAre("Resources/spells_us.txt", "reqdir", "absent-opt.txt", "explicit.bin"));
  // An explicit url is used as given, not built from the server path.
  EXPECT_EQ(p->ToFetch.back().URL, "http://127.0.0.1:1/exact");
  // spells_us.txt at the root is in place; under Resources it is not.
  EXPECT_NE(std::ranges::find(p->Satisfied, "spells_us.txt"), p->Satisfied.end());
  EXPECT_EQ(std::ranges::find(p->Satisfied, "Resources/spells_us.txt"), p->Satisfied.end());
}

// Of the five retired entries, only two need work. "gone-with-backup.txt" has a stock copy to
// restore. "listed-hash.txt" holds content whose hash is in the entry's list. A file with no
// backup, a file equal to its stock copy, and a file whose hash is not listed give nothing to do.
TEST_F(PlanTest, RetiredFilesNeedWorkOnlyWhenSomethingIsToBeDone) {
  Release r = Release::WithMandatory();
  r.remove = {{.Path = "gone-no-backup.txt"},
              {.Path = "gone-with-backup.txt"},
              {.Path = "same-as-stock.txt"},
              {.Path = "not-listed-hash.txt", .SHA256 = {std::string(64, 'a')}},
              {.Path = "listed-hash.txt", .SHA256 = {hashOf("old")}}};
  auto m = publish(r);
  installRelease();
  client.Write(".herald/original/gone-with-backup.txt", "stock");
  client.Write(".herald/original/same-as-stock.txt", "stock");
  client.Write("same-as-stock.txt", "stock");
  client.Write("not-listed-hash.txt", "player's");
  client.Write("listed-hash.txt", "old");

  auto p = plan(m);
  ASSERT_TRUE(p) << p.error().Text();
  std::vector<std::string> removed;
  for (const auto& item : p->ToRemove) removed.push_back(item.PlacedRel);
  EXPECT_THAT(removed, ElementsAre("gone-with-backup.txt", "listed-hash.txt"));
  // Removals and restores need nothing from the server.
  EXPECT_THAT(p->ToFetch, IsEmpty());
}

// Both a.txt and b.txt are made links. a.txt comes first in the manifest, so the error names
// a.txt.
TEST_F(PlanTest, StopsAtTheFirstFailingPathInManifestOrder) {
  Release r = Release::WithMandatory();
  r.files.push_back({.path = "a.txt", .content = "a"});
  r.files.push_back({.path = "b.txt", .content = "b"});
  auto m = publish(r);
  installRelease();
  std::filesystem::remove(client / "a.txt");
  std::filesystem::remove(client / "b.txt");
  if (auto why = makeFileLink(client / "dinput8.dll", client / "b.txt")) GTEST_SKIP() << *why;
  std::filesystem::create_directory(client / "elsewhere");
  // The link at a.txt points to a folder though it is made with makeFileLink.
  if (auto why = makeFileLink(client / "elsewhere", client / "a.txt")) GTEST_SKIP() << *why;

  auto p = plan(m);
  ASSERT_FALSE(p);
  EXPECT_TRUE(Is(p.error(), ErrPlanFailed));
  EXPECT_TRUE(Is(p.error(), ErrDestinationIsLink));
  // The error wraps the path and ErrDestinationIsLink under ErrPlanFailed, and Is recognises both.
  EXPECT_EQ(p.error().Text(),
            "patch: plan failed: a.txt: " + std::string(ErrDestinationIsLink.text));
  EXPECT_EQ(UserMessage(p.error()),
            "A game folder is a link or junction, which the launcher does not follow. Use a "
            "normal folder.");
}

TEST_F(PlanTest, RefusesAMissingManifestAndAMissingFolder) {
  auto none = plan(nullptr);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "patch: plan failed: manifest is nil");
  auto m = publish(Release::WithMandatory());
  // A missing client folder is reached through engine.Plan directly and is also reported as
  // ErrPlanFailed.
  auto missing = engine.Plan(Context::Background(), m, client / "nope", client::Info{});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(Is(missing.error(), ErrPlanFailed));
}

TEST_F(PlanTest, AnUpToDateFolderHasNothingToDoAndTheHashHookIsUsed) {
  auto m = publish(Release::WithMandatory());
  installRelease();
  int hashed = 0;
  // The lock guards the counter in case Plan calls the hook from several threads.
  std::mutex mu;
  auto p = engine.Plan(Context::Background(), m, client.Path(), client::Info{},
                       [&](const std::filesystem::path& path) -> Result<std::string> {
                         std::lock_guard lock(mu);
                         ++hashed;
                         return crypto::SHA256File(path);
                       });
  ASSERT_TRUE(p) << p.error().Text();
  EXPECT_TRUE(p->NothingToDo());
  EXPECT_EQ(p->Satisfied.size(), 9u);
  // Each of the 9 satisfied placements is hashed once through the hook, and no other hashing is
  // counted.
  EXPECT_EQ(hashed, 9);
}

}  // namespace
}  // namespace herald::patch::testing
