/*
 * Tests the per-path state kept under the client's ".herald" folder. backupBeforePlacing records a
 * stock copy in "original", or an empty marker in "added", before a path is first written.
 * removeRetired moves a retired path's current file into "removed" and puts any stock copy back.
 * retiredState and originalBackup report that state. Each test builds a fresh Client on its own
 * temporary folder, and the lifecycle tests chain the calls in the order a patch run would make
 * them.
 */
#include "patch/backup.h"

#include <gtest/gtest.h>

#include "patch/patch.h"
#include "patch/patch_fixture.h"
#include "patch/place.h"
#include "support/temp_dir.h"

namespace herald::patch {
namespace {

using testing::hashOf;
using testing::readFile;

// Passed to every removeRetired call. "eqgame.exe" is not in this list, so its refusal as
// forbidden in RefusesProtectedAndForbiddenPaths comes from the code under test.
const std::vector<std::string> kProtected = {"eqclient.ini", "UI_*_*.ini", "*.ini", "logs/**"};

// A client folder with its private state folders at hand.
struct Client {
  herald::testing::TempDir dir;
  // Canonicalised once, because results are compared with paths built from it, as when the
  // lifecycle test checks the returned stock path against client.original.
  fs::path root = fs::canonical(dir.Path());

  // make_preferred turns the forward slashes in `rel` into the native separator, so built paths
  // compare equal with the ones the code returns.
  fs::path at(std::string_view rel) const { return (root / rel).make_preferred(); }
  fs::path original(std::string_view rel) const {
    return at(".herald/original/" + std::string(rel));
  }
  fs::path added(std::string_view rel) const { return at(".herald/added/" + std::string(rel)); }
  fs::path removed(std::string_view rel) const { return at(".herald/removed/" + std::string(rel)); }
  void write(std::string_view rel, std::string_view content) const { dir.Write(rel, content); }
};

// A marker is expected when nothing is at the destination, or when the existing file's hash is in
// `previous`. An unlisted existing file is stock and is copied to "original". "earlier release"
// holds "old release", whose hash is listed, so it gets a marker.
TEST(BackupBeforePlacing, RecordsTheStockStateOnce) {
  struct Case {
    const char* name;
    const char* existing;  // nullptr: nothing at the destination
    std::vector<std::string> previous;
    bool marker;  // else a backup of the existing file
  } cases[] = {
      {"nothing there", nullptr, {}, true},
      {"nothing there, with previous", nullptr, {hashOf("old release")}, true},
      {"earlier release", "old release", {hashOf("older"), hashOf("old release")}, true},
      {"player's file", "stock", {hashOf("old release")}, false},
      {"player's file, no previous", "stock", {}, false},
  };
  for (const auto& c : cases) {
    Client client;
    // With `existing` null the destination is left absent.
    if (c.existing) client.write("Resources/a.txt", c.existing);
    const Status st = backupBeforePlacing(client.root, "Resources/a.txt",
                                          client.at("Resources/a.txt"), c.previous);
    ASSERT_TRUE(st) << c.name << ": " << st.error().Text();
    // Exactly one of the two records exists after the first call.
    EXPECT_EQ(fs::exists(client.added("Resources/a.txt")), c.marker) << c.name;
    EXPECT_EQ(fs::exists(client.original("Resources/a.txt")), !c.marker) << c.name;
    if (c.marker) {
      // The marker is an empty file; it holds no content.
      EXPECT_EQ(fs::file_size(client.added("Resources/a.txt")), 0u) << c.name;
    } else {
      EXPECT_EQ(readFile(client.original("Resources/a.txt")), c.existing) << c.name;
    }

    // A later run records nothing, even after the player changed the file.
    client.write("Resources/a.txt", "changed by the player");
    // The player's text is not in `previous`, yet nothing new is recorded because a record already
    // exists for the path.
    const Status again = backupBeforePlacing(client.root, "Resources/a.txt",
                                             client.at("Resources/a.txt"), c.previous);
    ASSERT_TRUE(again) << c.name << ": " << again.error().Text();
    EXPECT_EQ(fs::exists(client.added("Resources/a.txt")), c.marker) << c.name;
    EXPECT_EQ(fs::exists(client.original("Resources/a.txt")), !c.marker) << c.name;
    if (!c.marker) {
      EXPECT_EQ(readFile(client.original("Resources/a.txt")), c.existing) << c.name;
    }
  }
}

// A folder at the destination is not an error, and neither record is made.
TEST(BackupBeforePlacing, RecordsNothingForAFolder) {
  Client client;
  fs::create_directories(client.at("a.txt"));
  ASSERT_TRUE(backupBeforePlacing(client.root, "a.txt", client.at("a.txt"), {}));
  EXPECT_FALSE(fs::exists(client.added("a.txt")));
  EXPECT_FALSE(fs::exists(client.original("a.txt")));
}

// Each of the three state folders in turn is replaced by a directory link to "elsewhere". The call
// must fail with ErrCachePathIsLink and write nothing through the link.
TEST(BackupBeforePlacing, RefusesLinkedStateFolders) {
  for (const char* linked : {".herald", ".herald/original", ".herald/added"}) {
    Client client;
    fs::create_directories(client.at(".herald"));
    fs::create_directories(client.at("elsewhere"));
    // ".herald" itself must be absent for the link to take its place, while the two subfolder
    // cases need ".herald" as the link's parent.
    if (std::string_view(linked) == ".herald") fs::remove(client.at(".herald"));
    // makeDirLink returns a reason when this system cannot make links, and the test is then
    // skipped.
    if (auto why = testing::makeDirLink(client.at("elsewhere"), client.at(linked))) {
      GTEST_SKIP() << *why;
    }
    client.write("a.txt", "stock");
    const Status st = backupBeforePlacing(client.root, "a.txt", client.at("a.txt"), {});
    ASSERT_FALSE(st) << linked;
    EXPECT_TRUE(Is(st.error(), ErrCachePathIsLink)) << st.error().Text();
    // An empty "elsewhere" shows nothing was written through the link.
    EXPECT_TRUE(fs::is_empty(client.at("elsewhere"))) << linked;
  }
}

// An empty `hashes` list retires whatever is at the path. A non-empty list retires only a file
// whose hash it holds, so "mine" stays. A file equal to its stock copy is left alone. A stock copy
// is put back at the path and also kept in "original".
TEST(RemoveRetired, Outcomes) {
  struct Case {
    const char* name;
    const char* stock;    // in "original", or nullptr
    const char* current;  // at the path, or nullptr
    std::vector<std::string> hashes;
    const char* wantAtPath;     // nullptr: nothing
    const char* wantInRemoved;  // nullptr: nothing
  } cases[] = {
      {"launcher's file, no stock copy", nullptr, "release 2", {}, nullptr, "release 2"},
      {"launcher's file over a stock copy", "stock", "release 2", {}, "stock", "release 2"},
      {"listed hash", nullptr, "release 2", {hashOf("release 2")}, nullptr, "release 2"},
      {"player's own file", nullptr, "mine", {hashOf("release 2")}, "mine", nullptr},
      {"already the stock file", "stock", "stock", {}, "stock", nullptr},
      {"absent with a stock copy", "stock", nullptr, {}, "stock", nullptr},
      {"absent without a stock copy", nullptr, nullptr, {}, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    Client client;
    if (c.stock) client.write(".herald/original/sub/old.txt", c.stock);
    if (c.current) client.write("sub/old.txt", c.current);
    const Status st = removeRetired(client.root, "sub/old.txt", c.hashes, kProtected);
    ASSERT_TRUE(st) << c.name << ": " << st.error().Text();
    if (c.wantAtPath) {
      EXPECT_EQ(readFile(client.at("sub/old.txt")), c.wantAtPath) << c.name;
    } else {
      EXPECT_FALSE(fs::exists(client.at("sub/old.txt"))) << c.name;
    }
    if (c.wantInRemoved) {
      EXPECT_EQ(readFile(client.removed("sub/old.txt")), c.wantInRemoved) << c.name;
    } else {
      EXPECT_FALSE(fs::exists(client.removed("sub/old.txt"))) << c.name;
    }
    if (c.stock) {
      EXPECT_EQ(readFile(client.original("sub/old.txt")), c.stock) << c.name;
    }
    // No temporary files may be left behind, whatever the outcome.
    EXPECT_EQ(testing::countTemps(client.root), 0) << c.name;
  }
}

// A second retirement replaces the earlier copy in "removed" with the newer content.
TEST(RemoveRetired, TwoRetirementsKeepTheLaterCopy) {
  Client client;
  client.write("old.txt", "release 1");
  ASSERT_TRUE(removeRetired(client.root, "old.txt", {}, kProtected));
  client.write("old.txt", "release 2");
  ASSERT_TRUE(removeRetired(client.root, "old.txt", {}, kProtected));
  EXPECT_EQ(readFile(client.removed("old.txt")), "release 2");
  EXPECT_FALSE(fs::exists(client.at("old.txt")));
}

// A folder at the removed copy's path makes the call fail with that text before the file at the
// path is touched.
TEST(RemoveRetired, AFolderWhereTheCopyGoesStopsIt) {
  Client client;
  client.write("old.txt", "release 1");
  fs::create_directories(client.removed("old.txt") / "child");
  const Status st = removeRetired(client.root, "old.txt", {}, kProtected);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "removed copy path is not a regular file");
  EXPECT_EQ(readFile(client.at("old.txt")), "release 1");
}

// "eqclient.ini" matches a protected pattern. "eqgame.exe" is refused even though it does not
// exist, so that check comes before any look at the file.
TEST(RemoveRetired, RefusesProtectedAndForbiddenPaths) {
  Client client;
  client.write("eqclient.ini", "settings");
  const Status ini = removeRetired(client.root, "eqclient.ini", {}, kProtected);
  ASSERT_FALSE(ini);
  EXPECT_TRUE(Is(ini.error(), ErrPlacedPathProtected));
  const Status exe = removeRetired(client.root, "eqgame.exe", {}, kProtected);
  ASSERT_FALSE(exe);
  EXPECT_TRUE(Is(exe.error(), ErrPlacedPathForbidden));
  EXPECT_EQ(readFile(client.at("eqclient.ini")), "settings");
}

// The path goes through a link, either its folder "sub" or the file itself. The call succeeds but
// does nothing: the outside file and the link stay, and nothing reaches "removed".
TEST(RemoveRetired, LeavesAPathThroughALinkAlone) {
  for (const char* linked : {"sub", "sub/old.txt"}) {
    Client client;
    const fs::path outside = client.dir.Write("outside/old.txt", "outside");
    // A file link needs its folder "sub" to exist first; a directory link replaces "sub" itself.
    const bool file = std::string_view(linked).ends_with(".txt");
    if (file) fs::create_directories(client.at("sub"));
    const auto why = file ? testing::makeFileLink(outside, client.at(linked))
                          : testing::makeDirLink(outside.parent_path(), client.at(linked));
    if (why) GTEST_SKIP() << *why;
    const Status st = removeRetired(client.root, "sub/old.txt", {}, kProtected);
    ASSERT_TRUE(st) << linked << ": " << st.error().Text();
    EXPECT_EQ(readFile(outside), "outside");
    EXPECT_TRUE(testing::seenAsLink(client.at(linked)));
    EXPECT_FALSE(fs::exists(client.removed("old.txt")));
    EXPECT_FALSE(fs::exists(client.removed("sub/old.txt")));
  }
}

// A path's whole life: stock file, first patch, later patch, retirement.
TEST(StockLifecycle, RetirementPutsTheStockFileBack) {
  Client client;
  client.write("spells.txt", "stock");
  const fs::path cache = client.dir.Write("payload-1", "release 1");
  const fs::path cache2 = client.dir.Write("payload-2", "release 2");
  const fs::path dest = client.at("spells.txt");

  // The first backup has no previous hashes, so the stock file is copied to "original".
  ASSERT_TRUE(backupBeforePlacing(client.root, "spells.txt", dest, {}));
  // 9 is the byte length of both payloads, "release 1" and "release 2".
  ASSERT_TRUE(placeFromCache(cache, dest, hashOf("release 1"), 9));
  // Release 1's hash is listed, but a record already exists, so nothing changes and "added" stays
  // absent.
  ASSERT_TRUE(backupBeforePlacing(client.root, "spells.txt", dest, {hashOf("release 1")}));
  ASSERT_TRUE(placeFromCache(cache2, dest, hashOf("release 2"), 9));
  EXPECT_EQ(readFile(client.original("spells.txt")), "stock");
  EXPECT_FALSE(fs::exists(client.added("spells.txt")));

  // The placed release 2 is due for retirement, and the stock copy is the file to restore.
  auto state = retiredState(client.root, "spells.txt", dest, {});
  ASSERT_TRUE(state) << state.error().Text();
  EXPECT_TRUE(state->retire);
  ASSERT_TRUE(state->stock.has_value());
  EXPECT_EQ(*state->stock, client.original("spells.txt"));

  // Retirement restores the stock bytes at the path and moves release 2 into "removed".
  ASSERT_TRUE(removeRetired(client.root, "spells.txt", {}, kProtected));
  EXPECT_EQ(readFile(dest), "stock");
  EXPECT_EQ(readFile(client.removed("spells.txt")), "release 2");
  auto after = retiredState(client.root, "spells.txt", dest, {});
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->retire);
  EXPECT_FALSE(after->stock.has_value()) << "the stock file is in place";
}

// A stock file the launcher never wrote is retired, shipped again, and
// retired once more: the stock bytes survive every step and come back.
TEST(StockLifecycle, RetiredStockShippedAgainStaysTheStockCopy) {
  // The file was never written by the launcher; removeRetired with no hashes still moves it into
  // "removed".
  Client client;
  client.write("spells.txt", "stock");
  const fs::path cache = client.dir.Write("payload", "release 3");
  const fs::path dest = client.at("spells.txt");

  ASSERT_TRUE(removeRetired(client.root, "spells.txt", {}, kProtected));
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_EQ(readFile(client.removed("spells.txt")), "stock");

  // The destination is now absent, yet the stock bytes come back into "original" from "removed",
  // which is then emptied, as the checks below show.
  ASSERT_TRUE(backupBeforePlacing(client.root, "spells.txt", dest, {}));
  ASSERT_TRUE(placeFromCache(cache, dest, hashOf("release 3"), 9));
  EXPECT_EQ(readFile(client.original("spells.txt")), "stock");
  EXPECT_FALSE(fs::exists(client.added("spells.txt"))) << "the path has a stock version";
  EXPECT_FALSE(fs::exists(client.removed("spells.txt")));

  // The second retirement restores the stock file and keeps release 3 in "removed".
  ASSERT_TRUE(removeRetired(client.root, "spells.txt", {}, kProtected));
  EXPECT_EQ(readFile(dest), "stock");
  EXPECT_EQ(readFile(client.removed("spells.txt")), "release 3");
}

// Only a regular file in "original" is reported. Both an absent path and a folder give a
// successful empty optional rather than an error.
TEST(OriginalBackup, OnlyARegularFile) {
  Client client;
  auto none = originalBackup(client.root, "a.txt");
  ASSERT_TRUE(none) << none.error().Text();
  EXPECT_FALSE(none->has_value());
  fs::create_directories(client.original("dir.txt"));
  auto folder = originalBackup(client.root, "dir.txt");
  ASSERT_TRUE(folder);
  EXPECT_FALSE(folder->has_value());
  client.write(".herald/original/a.txt", "stock");
  auto found = originalBackup(client.root, "a.txt");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->value(), client.original("a.txt"));
}

}  // namespace
}  // namespace herald::patch
