// Release metadata of a launcher build, checked as the update check checks it.
#include <gtest/gtest.h>

#include "crypto/sha256.h"
#include "publish/command_runner.h"
#include "selfupdate/addresses.h"
#include "selfupdate/latest.h"
#include "support/elf_builder.h"
#include "support/pe_builder.h"
#include "support/temp_dir.h"

namespace herald {
namespace {

using selfupdate::layout::Target;
using testing::RunPublish;

TEST(LatestCommand, WritesMetadataTheLauncherAcceptsForEitherBuild) {
  testing::TempDir dir;
  struct Case {
    std::string name;
    std::string image;
    Target target;
    std::string metadataPath;
  };
  const std::vector<Case> cases = {
      {"windows", testing::BuildPE({.format = testing::PEFormat::kPE32PlusAMD64}), Target::kWindows,
       "/launcher_latest.json"},
      {"linux", testing::BuildELFHeader() + "body", Target::kLinux, "/launcher_latest_linux.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto exe = dir.Write(c.name + ".bin", c.image);
    const std::string url = selfupdate::pinnedHTTPSURL("v1.4.0-rc.1", c.target);
    auto run =
        RunPublish({"latest", "--version", "v1.4.0-rc.1", "--url", url, "--notes",
                    "Faster\tpatching\u200b.", exe.string(), (dir / (c.name + ".json")).string()});
    ASSERT_TRUE(run.status) << run.status.error().Text();
    EXPECT_NE(run.out.find(c.metadataPath), std::string::npos) << run.out;

    auto latest = selfupdate::DecodeLatest(dir.Read(c.name + ".json"));
    ASSERT_TRUE(latest);
    EXPECT_TRUE(selfupdate::ValidateFor(*latest, c.target));
    EXPECT_EQ(latest->SchemaVersion, 1);
    EXPECT_EQ(latest->Version, "v1.4.0-rc.1");
    EXPECT_EQ(latest->URL, url);
    EXPECT_EQ(latest->SHA256, crypto::Sha256Hex(c.image));
    EXPECT_EQ(latest->Size, static_cast<std::int64_t>(c.image.size()));
    EXPECT_FALSE(latest->PublishedAt.empty());
  }
}

TEST(LatestCommand, RefusesMetadataTheUpdateCheckWouldRefuse) {
  testing::TempDir dir;
  const auto windows =
      dir.Write("w.exe", testing::BuildPE({.format = testing::PEFormat::kPE32PlusAMD64}));
  const auto linux64 = dir.Write("l.bin", testing::BuildELFHeader());
  const auto text = dir.Write("notes.txt", "not a program");
  const std::string pinned = selfupdate::pinnedHTTPSURL("1.4.0", Target::kWindows);
  struct Case {
    std::string name;
    std::vector<std::string> words;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"an address off the release location",
       {"--version", "1.4.0", "--url", "https://cdn.example.invalid/TheGildedHerald.exe",
        windows.string()},
       "only from " + pinned +
           "): selfupdate: verification failed: executable URL does not "
           "match pinned release location"},
      {"the address of another version",
       {"--version", "1.4.1", "--url", pinned, windows.string()},
       "executable URL does not match pinned release location"},
      {"a version without a patch number",
       {"--version", "1.4", "--url", pinned, windows.string()},
       "version: invalid format"},
      {"the Windows address for the Linux build",
       {"--version", "1.4.0", "--url", pinned, linux64.string()},
       "URL must end in /TheGildedHerald-linux-x86_64"},
      {"a file that is no launcher",
       {"--version", "1.4.0", "--url", pinned, text.string()},
       "not a launcher build"},
      {"no address", {"--version", "1.4.0", windows.string()}, "--url is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> words = {"latest"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    words.push_back((dir / "latest.json").string());
    auto run = RunPublish(words);
    ASSERT_FALSE(run.status);
    EXPECT_NE(run.status.error().Text().find(c.expected), std::string::npos)
        << run.status.error().Text();
    EXPECT_FALSE(std::filesystem::exists(dir / "latest.json"));
  }
}

}  // namespace
}  // namespace herald
