/*
 * Tests the staging step of the self-updater: it names the staged file from the release version,
 * downloads a published build into the applier's staging folder while reporting progress, and
 * refuses bad metadata, bad payloads, cancelled contexts, unusable staging folders and redirects
 * past the allowed count or host. The StageTest fixture pairs a temporary folder with a local
 * ReleaseServer. Each test publishes a build, may reroute its URL on the scripted server, calls
 * Stage, then checks the result, the error kind and that the staging folder holds only a
 * successful download. The redirect policies are also called directly, with a request count, a
 * source URL and a target URL.
 */
#include <gtest/gtest.h>

#include "selfupdate/applier.h"
#include "selfupdate/errors.h"
#include "selfupdate/fixture.h"
#include "selfupdate/internal.h"
#include "selfupdate/release_layout.h"
#include "support/links.h"

namespace herald::selfupdate {
namespace {

using testing::EntryNames;
using testing::TempDir;

// The accepted cases show how a version is cleaned: a leading "v" or leading zero is dropped, an
// empty pre-release loses its hyphen, and "_" and "/" are removed. Any ".." in the version refuses
// the name outright, so no staged name can leave the staging folder.
TEST(StagedFilename, CleansThePreReleaseAndRefusesDotDot) {
  // Expected names end with the layout's suffix rather than a fixed extension.
  const std::string suffix(layout::StagedSuffix());
  struct Case {
    std::string version;
    std::string want;  // "" when refused
  } cases[] = {
      {"1.2.5-rc.1", "TheGildedHerald-v1.2.5-rc.1" + suffix},
      {"v1.2.5", "TheGildedHerald-v1.2.5" + suffix},
      {"1.2.5-+", "TheGildedHerald-v1.2.5" + suffix},
      {"01.2.5-beta_2/x", "TheGildedHerald-v1.2.5-beta2x" + suffix},
      {"1.2.5-rc..1", ""},
      {"1.2.5-../../evil", ""},
      {"1.2.5-..", ""},
  };
  for (const auto& c : cases) {
    Latest l;
    l.Version = c.version;
    auto name = stagedFilename(l);
    if (c.want.empty()) {
      ASSERT_FALSE(name) << c.version;
      // Every refusal reports the same verification text, wherever the dot-dot appears.
      EXPECT_EQ(name.error().Text(), "selfupdate: verification failed: invalid staged filename");
      continue;
    }
    ASSERT_TRUE(name) << c.version << ": " << name.error().Text();
    EXPECT_EQ(*name, c.want);
    // An accepted name must also resolve directly under the cleaned form of a fresh temporary
    // folder.
    TempDir dir;
    auto path = stagedPathFor(PathText(dir.Path()), l);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, CleanPath(dir.Path()) / c.want);
  }
}

class StageTest : public ::testing::Test {
 protected:
  // The staging folder is an "updates" subfolder of the temporary folder. There is a single
  // download attempt, and the sleep hook returns at once, so failure cases finish without delay.
  Applier applier() {
    Applier a;
    a.StagingDir = PathText(dir_ / "updates");
    // No waiting between download attempts.
    a.Downloader = download::Downloader{
        .MaxRetries = 1, .Sleep = [](const Context&, std::chrono::milliseconds) { return true; }};
    return a;
  }
  // Runs Stage with the fixture's applier and a background context. With no callback given,
  // progress is not observed.
  herald::Result<fs::path> stage(const Latest& l, const download::ProgressFunc& progress = {}) {
    return Stage(applier(), Context::Background(), l, progress);
  }

  TempDir dir_;
  // Publishes builds as Latest records pointing at itself. Its scripted server can be rerouted per
  // path and records every request it receives.
  ReleaseServer release_;
};

TEST_F(StageTest, DownloadsAndChecksTheBuild) {
  const std::string& bytes = UpdatedLauncherBytes();
  const Latest l = release_.Publish("1.2.5-rc.1", bytes);
  std::int64_t lastHave = -1, lastWant = -1;
  // The callback keeps only the last report, so after staging both counts must equal the published
  // size.
  auto staged = stage(l, [&](std::int64_t have, std::int64_t want) {
    lastHave = have;
    lastWant = want;
  });
  ASSERT_TRUE(staged) << staged.error().Text();
  const std::string name = "TheGildedHerald-v1.2.5-rc.1" + std::string(layout::StagedSuffix());
  EXPECT_EQ(staged->filename(), name);
  EXPECT_EQ(*platform::ReadFile(*staged), bytes);
  // Exactly one entry may remain in the staging folder, with no partial or temporary file beside
  // it.
  EXPECT_EQ(EntryNames(dir_ / "updates"), std::vector<std::string>{name});
  EXPECT_EQ(lastHave, l.Size);
  EXPECT_EQ(lastWant, l.Size);
}

// A truncated body and a same-size body of other bytes both count as verification failures, while
// a 404 counts as a network failure. No case leaves anything in the staging folder.
TEST_F(StageTest, FailedDownloadsLeaveNothingStaged) {
  const std::string& bytes = UpdatedLauncherBytes();
  struct Case {
    const char* name;
    std::string served;
    const Sentinel* kind;
    std::string text;  // "" when only the kind is checked
  } cases[] = {
      {"short", bytes.substr(0, bytes.size() - 1), &ErrVerification, ""},
      {"other bytes of the same size", std::string(bytes.size(), 'x'), &ErrVerification, ""},
      {"missing", "", &ErrNetwork, ""},
  };
  for (const auto& c : cases) {
    Latest l = release_.Publish("1.2.5", bytes);
    // Only the path of the published URL is rerouted, so the same record now leads to the
    // overridden response.
    const std::string path = ParseURL(l.URL)->path;
    if (c.served.empty()) {
      release_.server.Route(path, {.status = 404});
    } else {
      release_.server.Route(path, {.body = c.served});
    }
    auto staged = stage(l);
    ASSERT_FALSE(staged) << c.name;
    EXPECT_TRUE(Is(staged.error(), *c.kind)) << c.name << ": " << staged.error().Text();
    EXPECT_TRUE(EntryNames(dir_ / "updates").empty()) << c.name;
  }
}

TEST_F(StageTest, ACancelledStagingIsANetworkFailure) {
  const Latest l = release_.Publish("1.2.5", UpdatedLauncherBytes());
  // The context is cancelled before Stage runs. Cancellation is classed as a network failure and
  // selects the download-failed message.
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  auto staged = Stage(applier(), ctx, l);
  ASSERT_FALSE(staged);
  EXPECT_TRUE(Is(staged.error(), ErrNetwork)) << staged.error().Text();
  EXPECT_EQ(UserMessage(&staged.error()),
            "Update download failed. Check your connection and try again.");
  EXPECT_TRUE(EntryNames(dir_ / "updates").empty());
}

TEST_F(StageTest, AFileThatIsNotALauncherBuildIsRefusedAfterTheDownload) {
  // The payload matches its own published metadata, so the download itself succeeds. The refusal
  // comes from checking that the bytes are a launcher build, and nothing stays staged afterwards.
  const Latest l = release_.Publish("1.2.5", "#!/bin/sh\necho not a launcher\n");
  auto staged = stage(l);
  ASSERT_FALSE(staged);
  EXPECT_TRUE(Is(staged.error(), ErrVerification)) << staged.error().Text();
  EXPECT_TRUE(EntryNames(dir_ / "updates").empty());
}

TEST_F(StageTest, StoredMetadataIsValidatedAgain) {
  Latest l = release_.Publish("1.2.5", UpdatedLauncherBytes());
  // An uppercase hex character makes the record invalid, and Stage rejects it before any request
  // reaches the server.
  l.SHA256[0] = 'A';
  auto staged = stage(l);
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().Text(),
            "selfupdate: verification failed: SHA256 must be 64 lowercase hex characters");
  EXPECT_TRUE(release_.server.Requests().empty());
}

TEST_F(StageTest, StagingDirectoryMustBeARealDirectory) {
  const Latest l = release_.Publish("1.2.5", UpdatedLauncherBytes());
  Applier a = applier();
  // A blank path is refused as missing. The text reads as an install failure, and the
  // staging-folder kind it carries selects the folder message.
  a.StagingDir = " ";
  auto staged = Stage(a, Context::Background(), l);
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().Text(),
            "selfupdate: install failed: staging folder not writable: staging directory is "
            "required");
  EXPECT_EQ(UserMessage(&staged.error()),
            "The launcher cannot write its update folder. Check that the launcher's settings "
            "folder is writable, then try again.");

  // A file where the folder should be.
  a.StagingDir = PathText(dir_.Write("a-file", "x"));
  staged = Stage(a, Context::Background(), l);
  ASSERT_FALSE(staged);
  EXPECT_TRUE(Is(staged.error(), ErrStagingFolder)) << staged.error().Text();

  const fs::path target = dir_ / "elsewhere";
  ASSERT_TRUE(platform::MakeDirs(target));
  // If a directory link cannot be made here, the rest of the test is skipped. Otherwise the link
  // is refused as a reparse point before any download, and its target stays empty.
  if (auto why = testing::MakeDirLink(target, dir_ / "linked")) GTEST_SKIP() << *why;
  a.StagingDir = PathText(dir_ / "linked");
  staged = Stage(a, Context::Background(), l);
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().Text(),
            "selfupdate: install failed: staging folder not writable: path is a reparse point");
  EXPECT_TRUE(Is(staged.error(), ErrInstall));
  EXPECT_TRUE(release_.server.Requests().empty()) << "refused before anything is downloaded";
  EXPECT_TRUE(EntryNames(target).empty());
}

TEST_F(StageTest, DownloadFollowsFourRedirectsToTheLoopbackHostOnly) {
  const std::string& bytes = UpdatedLauncherBytes();
  const Latest l = release_.Publish("1.2.5", bytes);
  const std::string program = ParseURL(l.URL)->path;
  // Routes the program path to /hop1, each hop to the next, and the last hop to /payload, then
  // clears recorded requests. For example, chain(3) gives program, hop1, hop2, hop3, payload: four
  // redirects.
  auto chain = [&](int redirects) {
    // The program address redirects `redirects` times before the payload.
    release_.server.Route(program, {.status = 302, .location = "/hop1"});
    for (int i = 1; i < redirects; ++i) {
      release_.server.Route("/hop" + std::to_string(i),
                            {.status = 302, .location = "/hop" + std::to_string(i + 1)});
    }
    release_.server.Route("/hop" + std::to_string(redirects),
                          {.status = 302, .location = "/payload"});
    release_.server.Route("/payload", {.body = bytes});
    release_.server.ClearRequests();
  };
  chain(3);  // four redirects in all
  auto staged = stage(l);
  ASSERT_TRUE(staged) << staged.error().Text();
  // Removes the staged file so the next run starts with an empty staging folder.
  ASSERT_TRUE(platform::Remove(*staged));

  chain(4);  // five
  staged = stage(l);
  ASSERT_FALSE(staged);
  EXPECT_TRUE(Is(staged.error(), ErrNetwork)) << staged.error().Text();
  // With five redirects the download stops before the payload is ever requested.
  EXPECT_EQ(release_.server.RequestCount("/payload"), 0u);

  // A second server on another loopback port counts as another host, so the redirect to it is
  // refused without contacting it.
  testing::ScriptedServer other;
  other.Route("/payload", {.body = bytes});
  release_.server.Route(program, {.status = 302, .location = other.URL("/payload")});
  staged = stage(l);
  ASSERT_FALSE(staged);
  EXPECT_TRUE(Is(staged.error(), ErrNetwork));
  EXPECT_TRUE(other.Requests().empty()) << "another port is another host";
  EXPECT_TRUE(EntryNames(dir_ / "updates").empty());
}

// The cases show the metadata policy follows a second redirect but refuses a third, while the
// download policy allows a fourth and refuses a fifth. Both refuse a move from https to http and a
// target host they do not allow.
TEST(RedirectPolicies, RefusalTexts) {
  // Points the metadata URL variable at a loopback address for this test's scope. The "here" URLs
  // below use that same host and port.
  testing::ScopedEnv loopback(kLatestURLVariable, "http://127.0.0.1:8080/launcher_latest.json");
  const auto metadata = metadataRedirectPolicy();
  const auto download = downloadRedirectPolicy();
  const std::string here = "http://127.0.0.1:8080/a";
  // Download sources use https on the host of the pinned release prefix.
  const std::string https = "https://" + ParseURL(PinnedReleasePrefix())->host + "/a";
  struct Case {
    const char* name;
    const net::RedirectPolicy* policy;
    int requests;
    std::string from, to;
    const Sentinel* refusal;  // nullptr: followed
  } cases[] = {
      {"metadata second redirect", &metadata, 2, here, here + "x", nullptr},
      {"metadata third redirect", &metadata, 3, here, here + "x", &ErrUnsafeRedirect},
      {"metadata to plain http elsewhere", &metadata, 1, here, "http://example.com/",
       &ErrUnsafeRedirect},
      {"metadata downgrade", &metadata, 1, "https://127.0.0.1/a", here, &ErrRedirectDowngrade},
      {"download fourth redirect", &download, 4, https, https + "x", nullptr},
      {"download fifth redirect", &download, 5, https, https + "x", &ErrTooManyRedirects},
      {"download elsewhere", &download, 1, https, "https://example.com/a",
       &ErrRedirectDisallowedHost},
      {"download other port", &download, 1, here, "http://127.0.0.1:8081/a",
       &ErrRedirectDisallowedHost},
      {"download downgrade", &download, 1, "https://127.0.0.1:8080/a", here, &ErrRedirectDowngrade},
  };
  for (const auto& c : cases) {
    Status s = (*c.policy)(c.requests, c.from, c.to);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(s) << c.name << ": " << s.error().Text();
    } else {
      ASSERT_FALSE(s) << c.name;
      EXPECT_TRUE(Is(s.error(), *c.refusal)) << c.name << ": " << s.error().Text();
      // A refusal must carry exactly the sentinel's own text, not a wrapped form of it.
      EXPECT_EQ(s.error().Text(), c.refusal->text) << c.name;
    }
  }
}

}  // namespace
}  // namespace herald::selfupdate
