// Building a release from a folder laid out as the client folder should end
// up, validated by the launcher's manifest rules.
#include <gtest/gtest.h>

#include <filesystem>

#include "crypto/sha256.h"
#include "manifest/manifest.h"
#include "publish/command_runner.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace herald {
namespace {

namespace fs = std::filesystem;
using testing::RunPublish;
using testing::TempDir;

const std::string kCommit(40, 'c');

class ManifestCommand : public ::testing::Test {
 protected:
  ManifestCommand() {
    writeRelease(dir / "r1", "v1");
    dir.Write("r1/uifiles/default/EQUI.xml", "<ui/>");
    dir.Write("r1/maps/a b.txt", "map v1");
  }

  void writeRelease(const fs::path& root, const std::string& tag) const {
    const std::string rel = fs::relative(root, dir.Path()).string();
    dir.Write(rel + "/dinput8.dll", "dll " + tag);
    for (std::string name : {"spells_us.txt", "dbstr_us.txt", "SkillCaps.txt", "BaseData.txt"}) {
      dir.Write(rel + "/" + name, name + " " + tag);
      dir.Write(rel + "/Resources/" + name, name + " " + tag);
    }
  }

  // Builds `release` into `out` as the live release of one commit; `extra`
  // adds options or replaces the commit.
  testing::CommandRun build(const std::string& release, const std::string& out,
                            std::vector<std::string> extra = {}) const {
    std::vector<std::string> words = {"manifest",
                                      "--env",
                                      "live",
                                      "--base-url",
                                      "https://patch.example.invalid/live/",
                                      "--source-repo",
                                      "https://git.example.invalid/client.git"};
    if (std::ranges::find(extra, "--commit") == extra.end()) {
      words.insert(words.end(), {"--commit", kCommit});
    }
    words.insert(words.end(), extra.begin(), extra.end());
    words.push_back((dir / release).string());
    words.push_back((dir / out).string());
    return RunPublish(words);
  }

  manifest::Manifest published(const std::string& out) const {
    auto m = manifest::Parse(dir.Read(out + "/manifest.json"));
    EXPECT_TRUE(m) << (m ? "" : m.error().Text());
    EXPECT_TRUE(m && manifest::Validate(*m, "live"));
    return m.value_or(manifest::Manifest{});
  }

  TempDir dir;
};

const manifest::FileEntry* entry(const manifest::Manifest& m, std::string_view path) {
  for (const auto& f : m.Files) {
    if (f.Path == path) return &f;
  }
  return nullptr;
}

TEST_F(ManifestCommand, AFolderBecomesAPublishableRelease) {
  dir.Write("rules.json", R"({"optional": ["maps/**"], "protected": ["userdata/**"]})");
  auto run = build("r1", "out/live", {"--rules", (dir / "rules.json").string()});
  ASSERT_TRUE(run.status) << run.status.error().Text();
  const manifest::Manifest m = published("out/live");

  EXPECT_EQ(m.Environment, "live");
  EXPECT_EQ(m.Source.Commit, kCommit);
  EXPECT_EQ(m.Protected, std::vector<std::string>{"userdata/**"});
  ASSERT_EQ(m.Files.size(), 7u);
  // Same-named identical copies are one download placed in each folder.
  const auto* spells = entry(m, "spells_us.txt");
  ASSERT_NE(spells, nullptr);
  EXPECT_EQ(spells->Dest, (std::vector<std::string>{".", "Resources"}));
  EXPECT_EQ(spells->SHA256, crypto::Sha256Hex("spells_us.txt v1"));
  EXPECT_EQ(spells->Size, 16);
  const auto* ui = entry(m, "uifiles/default/EQUI.xml");
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(ui->Dest, std::vector<std::string>{"."});
  EXPECT_EQ(ui->Class, "required");
  ASSERT_NE(entry(m, "maps/a b.txt"), nullptr);
  EXPECT_EQ(entry(m, "maps/a b.txt")->Class, "optional");

  // Every payload lies at the top of the folder under its asset name.
  EXPECT_EQ(dir.Read("out/live/uifiles__default__EQUI.xml"), "<ui/>");
  EXPECT_EQ(dir.Read("out/live/maps__a b.txt"), "map v1");
  EXPECT_EQ(manifest::AssetURLName("maps/a b.txt"), "maps__a%20b.txt");
  EXPECT_EQ(testing::EntryNames(dir / "out"), std::vector<std::string>{"live"});
  EXPECT_NE(run.out.find("https://patch.example.invalid/live/manifest.json"), std::string::npos);
}

TEST_F(ManifestCommand, TheNextReleaseCarriesEarlierHashesAndRetiresWhatItDropped) {
  ASSERT_TRUE(build("r1", "out1").status);
  writeRelease(dir / "r2", "v2");
  dir.Write("r2/dinput8.dll", "dll v1");  // unchanged
  dir.Write("r2/uifiles/default/EQUI.xml", "<ui version='2'/>");
  dir.Write("rules.json", R"({"remove": [{"path": "stale.cfg"}]})");
  auto run = build("r2", "out2",
                   {"--previous", (dir / "out1/manifest.json").string(), "--rules",
                    (dir / "rules.json").string()});
  ASSERT_TRUE(run.status) << run.status.error().Text();
  const manifest::Manifest m = published("out2");

  EXPECT_EQ(entry(m, "spells_us.txt")->Previous,
            std::vector<std::string>{crypto::Sha256Hex("spells_us.txt v1")});
  EXPECT_TRUE(entry(m, "dinput8.dll")->Previous.empty());
  EXPECT_EQ(entry(m, "uifiles/default/EQUI.xml")->Previous,
            std::vector<std::string>{crypto::Sha256Hex("<ui/>")});
  // The dropped map goes only where the player's copy is the shipped one;
  // the hand-retired file goes whatever it holds.
  ASSERT_EQ(m.Remove.size(), 2u);
  EXPECT_EQ(m.Remove[0].Path, "maps/a b.txt");
  EXPECT_EQ(m.Remove[0].SHA256, std::vector<std::string>{crypto::Sha256Hex("map v1")});
  EXPECT_EQ(m.Remove[1].Path, "stale.cfg");
  EXPECT_TRUE(m.Remove[1].SHA256.empty());

  // Retired files stay retired in the release after, for players who skip one.
  auto third = build("r2", "out3", {"--previous", (dir / "out2/manifest.json").string()});
  ASSERT_TRUE(third.status) << third.status.error().Text();
  EXPECT_EQ(published("out3").Remove.size(), 2u);
}

// Ship, retire, ship again, retire again: every hash the path ever had is
// carried along, so a player jumping from the first release to the last still
// has the first version retired.
TEST_F(ManifestCommand, APathShippedAgainKeepsItsWholeHistory) {
  ASSERT_TRUE(build("r1", "out1").status);  // ships "maps/a b.txt" = "map v1"
  writeRelease(dir / "r2", "v1");
  auto second = build("r2", "out2", {"--previous", (dir / "out1/manifest.json").string()});
  ASSERT_TRUE(second.status) << second.status.error().Text();
  ASSERT_EQ(published("out2").Remove.size(), 2u);  // the map and the UI file

  writeRelease(dir / "r3", "v1");
  dir.Write("r3/maps/a b.txt", "map v3");
  auto third = build("r3", "out3", {"--previous", (dir / "out2/manifest.json").string()});
  ASSERT_TRUE(third.status) << third.status.error().Text();
  EXPECT_EQ(entry(published("out3"), "maps/a b.txt")->Previous,
            std::vector<std::string>{crypto::Sha256Hex("map v1")});

  auto fourth = build("r2", "out4", {"--previous", (dir / "out3/manifest.json").string()});
  ASSERT_TRUE(fourth.status) << fourth.status.error().Text();
  const manifest::Manifest m = published("out4");
  const auto map = std::ranges::find(m.Remove, "maps/a b.txt", &manifest::RemoveEntry::Path);
  ASSERT_NE(map, m.Remove.end());
  std::vector<std::string> both = {crypto::Sha256Hex("map v1"), crypto::Sha256Hex("map v3")};
  std::ranges::sort(both);
  EXPECT_EQ(map->SHA256, both);
}

TEST_F(ManifestCommand, RefusesWhatTheLauncherWouldRefuseAndNamesTheFile) {
  struct Case {
    std::string name;
    std::function<void()> change;
    std::vector<std::string> extra;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a client ini",
       [&] { dir.Write("r1/eqclient.ini", "[Defaults]"); },
       {},
       "the release is not valid (file \"eqclient.ini\"): manifest: placed path matches "
       "protected glob"},
      {"the game itself",
       [&] { dir.Write("r1/eqgame.exe", "MZ"); },
       {},
       "(file \"eqgame.exe\"): manifest: placed path targets eqgame.exe, eqhost.txt, or .herald"},
      {"a database export that differs in Resources",
       [&] { dir.Write("r1/Resources/spells_us.txt", "other"); },
       {},
       "(file \"spells_us.txt\"): manifest: DB export file must have both . and Resources "
       "destinations"},
      {"a mandatory file missing",
       [&] {
         fs::remove(dir / "r1/BaseData.txt");
         fs::remove(dir / "r1/Resources/BaseData.txt");
       },
       {},
       "manifest: missing required file BaseData.txt"},
      {"a short commit",
       [] {},
       {"--commit", "abc"},
       "manifest: source.commit must be 40 lowercase hex characters"},
      {"two files under one asset name",
       [&] {
         dir.Write("r1/uifiles/default/EQUI.xml", "<ui/>");
         dir.Write("r1/uifiles__default__EQUI.xml", "x");
       },
       {},
       "would be published under one name"},
      {"an optional rule that splits one file",
       [&] {
         dir.Write("r1/EQUI.xml", "<ui/>");
         dir.Write("r1/uifiles/EQUI.xml", "<ui/>");
         dir.Write("rules.json", R"({"optional": ["uifiles/**"]})");
       },
       {"--rules", (dir / "rules.json").string()},
       "matches only some copies of EQUI.xml"},
      {"an optional mandatory file",
       [&] { dir.Write("rules.json", R"({"optional": ["Resources/spells_us.txt"]})"); },
       {"--rules", (dir / "rules.json").string()},
       "\"optional\" matches spells_us.txt, which every release ships as required"},
      {"an unknown rule",
       [&] { dir.Write("rules.json", R"({"optionals": []})"); },
       {"--rules", (dir / "rules.json").string()},
       "rules: unknown member \"optionals\""},
      {"a previous manifest of another environment",
       [&] {
         ASSERT_TRUE(
             RunPublish({"manifest", "--env", "test", "--base-url",
                         "https://patch.example.invalid/test/", "--source-repo", "r", "--commit",
                         kCommit, (dir / "r1").string(), (dir / "test").string()})
                 .status);
       },
       {"--previous", (dir / "test/manifest.json").string()},
       "the previous manifest is for test, not live"},
      {"an output folder that exists",
       [&] { fs::create_directories(dir / "out"); },
       {},
       "already exists"},
      {"an output folder inside the release", [] {}, {}, "inside the release folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "r1");
    fs::remove_all(dir / "out");
    fs::remove_all(dir / "test");
    ManifestCommand::writeRelease(dir / "r1", "v1");
    c.change();
    const bool inside = c.name == "an output folder inside the release";
    auto run = build("r1", inside ? "r1/out" : "out", c.extra);
    ASSERT_FALSE(run.status);
    EXPECT_NE(run.status.error().Text().find(c.expected), std::string::npos)
        << run.status.error().Text();
    // A refused release leaves nothing behind.
    if (c.name != "an output folder that exists") {
      EXPECT_FALSE(fs::exists(dir / "out"));
    }
  }
}

TEST_F(ManifestCommand, ALinkInTheReleaseFolderIsRefused) {
  if (auto why = testing::MakeFileLink(dir / "outside.txt", dir / "r1/linked.txt")) {
    GTEST_SKIP() << *why;
  }
  dir.Write("outside.txt", "secret");
  auto run = build("r1", "out");
  ASSERT_FALSE(run.status);
  EXPECT_NE(run.status.error().Text().find("holds a link: linked.txt"), std::string::npos)
      << run.status.error().Text();
  EXPECT_FALSE(fs::exists(dir / "out"));
}

}  // namespace
}  // namespace herald
