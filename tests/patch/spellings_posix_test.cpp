// On a case-sensitive folder the launcher treats names that differ only in
// letter case as the game does under Wine: one file. The release's spelling
// replaces the other, no second spelling survives a verified patch, and no
// byte the folder held is lost on the way.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "patch/engine.h"
#include "patch/engine_fixture.h"

namespace herald::patch::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

class SpellingsTest : public EngineFixture {
 protected:
  // Every file below `folder`, relative, sorted, with ".herald" left out
  // unless `folder` is inside it.
  std::vector<std::string> filesBelow(const fs::path& folder) const {
    std::vector<std::string> out;
    for (auto it = fs::recursive_directory_iterator(folder);
         it != fs::recursive_directory_iterator(); ++it) {
      if (it->path().filename() == ".herald") {
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file()) out.push_back(it->path().lexically_relative(folder).string());
    }
    std::ranges::sort(out);
    return out;
  }

  // The placed paths of the release but `shipped`, then `placedAt` and
  // `untouched`, sorted.
  std::vector<std::string> expectedFiles(const std::string& shipped, const std::string& placedAt,
                                         const std::vector<std::string>& untouched) const {
    std::vector<std::string> out = untouched;
    for (const auto& f : release.files) {
      for (const auto& d : f.dest) out.push_back(manifest::PlacedPath(d, f.path));
    }
    std::erase(out, shipped);
    out.push_back(placedAt);
    std::ranges::sort(out);
    return out;
  }
};

struct SpellingCase {
  const char* name;
  // The file the release ships, with "release" as its content and an earlier
  // content "earlier".
  std::string shipped;
  // What the folder holds before the patch (path -> content); ".herald/..."
  // entries stand for the launcher's records.
  std::vector<std::pair<std::string, std::string>> before;
  // Where the release's file ends up (folders keep an existing spelling).
  std::string placedAt;
  // What ".herald" holds afterwards (path -> content), and what it must not.
  std::vector<std::pair<std::string, std::string>> records;
  std::vector<std::string> noRecords;
  std::vector<std::string> keptOwn;
  std::vector<std::string> untouched;  // other files that stay as they are
};

TEST_F(SpellingsTest, OneSpellingRemainsAndNoByteIsLost) {
  const std::vector<SpellingCase> cases = {
      {.name = "a stock file in another spelling is the path's stock version",
       .shipped = "Resources/MapNames.txt",
       .before = {{"Resources/mapnames.txt", "stock"}},
       .placedAt = "Resources/MapNames.txt",
       .records = {{"original/Resources/MapNames.txt", "stock"}},
       .noRecords = {"added/Resources/MapNames.txt"}},
      {.name = "a case-only rename between releases",
       .shipped = "Resources/MapNames.txt",
       .before = {{"Resources/mapnames.txt", "earlier"},
                  {".herald/added/Resources/mapnames.txt", ""}},
       .placedAt = "Resources/MapNames.txt",
       .records = {{"added/Resources/MapNames.txt", ""}},
       .noRecords = {"added/Resources/mapnames.txt", "kept/Resources/mapnames.txt"}},
      {.name = "a stock file left beside the placed one becomes its stock copy",
       .shipped = "Resources/MapNames.txt",
       .before = {{"Resources/MapNames.txt", "release"},
                  {".herald/added/Resources/MapNames.txt", ""},
                  {"Resources/mapnames.txt", "stock"}},
       .placedAt = "Resources/MapNames.txt",
       .records = {{"original/Resources/MapNames.txt", "stock"}},
       .noRecords = {"added/Resources/MapNames.txt"}},
      {.name = "a second stock spelling is that spelling's stock copy",
       .shipped = "Resources/MapNames.txt",
       .before = {{"Resources/MapNames.txt", "earlier"},
                  {".herald/original/Resources/MapNames.txt", "stock"},
                  {"Resources/MAPNAMES.TXT", "stock 2"},
                  {"Resources/mapnames.txt", "stock"}},
       .placedAt = "Resources/MapNames.txt",
       .records = {{"original/Resources/MapNames.txt", "stock"},
                   {"original/Resources/MAPNAMES.TXT", "stock 2"}},
       .noRecords = {"original/Resources/mapnames.txt", "kept/Resources/mapnames.txt"}},
      {.name = "the player's edit of a spelling the launcher placed is kept",
       .shipped = "Resources/MapNames.txt",
       .before = {{"Resources/MapNames.txt", "earlier"},
                  {".herald/added/Resources/MapNames.txt", ""},
                  {"Resources/mapnames.txt", "mine"},
                  {".herald/added/Resources/mapnames.txt", ""}},
       .placedAt = "Resources/MapNames.txt",
       .records = {{"added/Resources/MapNames.txt", ""}, {"kept/Resources/mapnames.txt", "mine"}},
       .noRecords = {"original/Resources/MapNames.txt"},
       .keptOwn = {"Resources/mapnames.txt"}},
      {.name = "a new file goes into the folder's existing spelling",
       .shipped = "UIFiles/Default/new.xml",
       .before = {{"uifiles/default/old.xml", "stock"}},
       .placedAt = "uifiles/default/new.xml",
       .records = {{"added/UIFiles/Default/new.xml", ""}},
       .untouched = {"uifiles/default/old.xml"}},
      {.name = "a file in another folder spelling is renamed where it is",
       .shipped = "UIFiles/Default/Window.xml",
       .before = {{"uifiles/default/window.xml", "stock"}, {"uifiles/default/old.xml", "x"}},
       .placedAt = "uifiles/default/Window.xml",
       .records = {{"original/UIFiles/Default/Window.xml", "stock"}},
       .untouched = {"uifiles/default/old.xml"}},
  };
  for (const SpellingCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(client.Path());
    fs::create_directories(client.Path());
    Release r = Release::WithMandatory();
    r.files.push_back({.path = fs::path(c.shipped).filename().string(),
                       .content = "release",
                       .dest = {fs::path(c.shipped).parent_path().string()},
                       .previous = {hashOf("earlier")}});
    publish(r);
    installRelease();
    for (fs::path placed = c.shipped; !placed.empty(); placed = placed.parent_path()) {
      // The shipped file and the folders it leaves empty.
      const fs::path at = client / placed.string();
      if (fs::is_directory(at) && !fs::is_empty(at)) break;
      fs::remove(at);
    }
    for (const auto& [path, content] : c.before) client.Write(path, content);

    auto before = planPublished();
    ASSERT_TRUE(before) << before.error().Text();
    EXPECT_FALSE(before->NothingToDo()) << "a second spelling is never in place";

    const Report report = applyPublished();
    EXPECT_TRUE(report.Verified);
    EXPECT_THAT(report.KeptOwn, ElementsAreArray(c.keptOwn));
    EXPECT_THAT(filesBelow(client.Path()),
                ElementsAreArray(expectedFiles(c.shipped, c.placedAt, c.untouched)))
        << "one spelling, in the folder spelling that was there";
    EXPECT_EQ(readFile(client / c.placedAt), "release");
    for (const auto& [path, content] : c.records) {
      EXPECT_EQ(readFile(client / ".herald" / path), content) << path;
    }
    for (const std::string& path : c.noRecords) {
      EXPECT_FALSE(fs::exists(client / ".herald" / path)) << path;
    }
    auto after = planPublished();
    ASSERT_TRUE(after) << after.error().Text();
    EXPECT_TRUE(after->NothingToDo());
  }
}

}  // namespace
}  // namespace herald::patch::testing
