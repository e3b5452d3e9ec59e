/*
 * Tests for the patch engine's apply step, run against a release published to the fixture's
 * scripted server and a temporary client folder. Each test publishes a Release and prepares files
 * on disk. It then either calls applyPublished() for a Report, or plans with
 * plan()/planPublished() and calls engine.Apply with a context and an event callback. It checks
 * the Report's lists, the recorded events and phases, the bytes on disk under the folder and its
 * .herald directory, and how often the server was asked for each payload. Some tests change the
 * folder between planning and applying, or cancel the context from inside the event callback.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "patch/engine.h"
#include "patch/engine_fixture.h"
#include "patch/patch.h"

namespace herald::patch::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Adds a phase-list view that collapses repeats, a cache path helper and the generic failure
// sentence to EngineFixture.
class ApplyTest : public EngineFixture {
 protected:
  // The phases with their paths, each run of repeats (a download's progress)
  // shown once.
  std::vector<std::string> compactPhases() const {
    // Only consecutive duplicates are dropped: "downloading:a", "downloading:a", "placing" becomes
    // "downloading:a", "placing". A phase that comes back later, such as a second "placing:x"
    // after "verifying:x", stays.
    std::vector<std::string> out;
    for (const std::string& p : phases()) {
      if (out.empty() || out.back() != p) out.push_back(p);
    }
    return out;
  }

  std::filesystem::path cacheFile(const std::string& content) const {
    // Payloads are cached under the hash of their content, so a cached file's name says what its
    // bytes should be.
    return client / ".herald" / "cache" / hashOf(content);
  }

  // The Message used for a placement failure, as opposed to the download's own sentence.
  const std::string kMessageNotApplied = "The patch could not be applied.";
};

TEST_F(ApplyTest, AFreshFolderIsFilledAndProvenInOrder) {
  Release full = Release::WithMandatory();
  publish(full);
  // A stock file already in the folder before the first patch, which the engine must back up
  // before it is overwritten.
  client.Write("spells_us.txt", "the stock spells");
  Report report = applyPublished();

  ASSERT_TRUE(report.Verified);
  EXPECT_THAT(report.Failed, IsEmpty());
  EXPECT_EQ(report.Placed.size(), 9u);
  EXPECT_EQ(report.VerifiedPaths.size(), 9u);
  // The expected order: one "downloading" step per file, then each destination placed, verified
  // and placed again. After that comes one hashing pass over every placed path, and finally
  // "done".
  std::vector<std::string> want = {"downloading"};
  for (const auto& f : full.files) want.push_back("downloading:" + f.path);
  want.push_back("placing");
  for (const auto& f : full.files) {
    for (const auto& d : f.dest) {
      const std::string rel = manifest::PlacedPath(d, f.path);
      want.insert(want.end(), {"placing:" + rel, "verifying:" + rel, "placing:" + rel});
    }
  }
  for (const auto& f : full.files) {
    for (const auto& d : f.dest) want.push_back("hashing:" + manifest::PlacedPath(d, f.path));
  }
  want.push_back("done");
  EXPECT_EQ(compactPhases(), want);
  EXPECT_EQ(events.back().Message, "files placed and verified");
  // The opening event and the first per-file download event report the same overall total.
  EXPECT_EQ(events.front().Total, events[1].Total);
  // The first download event is reported at the first file's full size, since compactPhases keeps
  // one event per run.
  EXPECT_EQ(events[1].Done, static_cast<std::int64_t>(full.files[0].content.size()));

  // The stock file was kept, every placed file has the release's bytes.
  EXPECT_EQ(readFile(client / ".herald" / "original" / "spells_us.txt"), "the stock spells");
  EXPECT_TRUE(std::filesystem::exists(client / ".herald" / "added" / "dinput8.dll"));
  EXPECT_EQ(readFile(client / "Resources" / "spells_us.txt"), full.Find("spells_us.txt")->content);
  // No temporary file is left behind anywhere in the folder after a successful apply.
  EXPECT_EQ(countTemps(client.Path()), 0);
}

TEST_F(ApplyTest, CachedPayloadsAreReusedAndWrongOnesFetchedAgain) {
  Release r = Release::WithMandatory();
  publish(r);
  // Cache state going in: the first payload is correct, the second is under its right name with
  // wrong bytes, and one unrelated payload and one .part file belong to no payload of this
  // release.
  client.Write(".herald/cache/" + hashOf(r.files[0].content), r.files[0].content);
  client.Write(".herald/cache/" + hashOf(r.files[1].content), "corrupt bytes");
  client.Write(".herald/cache/" + std::string(64, 'e'), "an older release");
  client.Write(".herald/cache/" + std::string(64, 'f') + ".part", "half");
  // Leftovers of interrupted writes go; files that only look alike stay.
  const std::vector<std::string> stale = {"spells_us.txt.0123456789abcdef.tmp",
                                          "Resources/dbstr_us.txt.fedcba9876543210.tmp"};
  // Each kept name differs from the stale pattern in one way: another base name, a word instead of
  // 16 hex digits, or upper-case hex digits.
  const std::vector<std::string> kept = {"notes.txt.0123456789abcdef.tmp",
                                         "spells_us.txt.backup.tmp",
                                         "spells_us.txt.FEDCBA9876543210.tmp"};
  for (const auto& name : stale) client.Write(name, "torn");
  for (const auto& name : kept) client.Write(name, "mine");

  Report report = applyPublished();
  ASSERT_TRUE(report.Verified);
  // A payload already cached with the right bytes is not downloaded again.
  EXPECT_EQ(server.RequestCount("/live/files/dinput8.dll"), 0u);
  EXPECT_EQ(server.RequestCount("/live/files/spells_us.txt"), 1u);  // placed twice, fetched once
  // Pruned: only the current release's payloads stay.
  EXPECT_FALSE(std::filesystem::exists(client / ".herald/cache" / std::string(64, 'e')));
  EXPECT_FALSE(
      std::filesystem::exists(client / ".herald/cache" / (std::string(64, 'f') + ".part")));
  // The corrupt entry was fetched again and now sits at its content-hash path.
  EXPECT_TRUE(std::filesystem::exists(cacheFile(r.files[1].content)));
  for (const auto& name : stale) EXPECT_FALSE(std::filesystem::exists(client / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(client / name)) << name;
}

TEST_F(ApplyTest, AFailedDownloadStillPlacesTheRestAndTouchesNoRetiredFile) {
  Release r = Release::WithMandatory();
  // Two destinations, "." and "Resources", so a single bad payload produces two placed paths that
  // can fail.
  r.files.push_back(
      {.path = "broken.bin", .content = "the real bytes", .dest = {".", "Resources"}});
  r.remove = {{.Path = "retired.txt"}};
  publish(r);
  // The served bytes have the announced size but a different hash, so the download itself succeeds
  // and only hash verification catches it.
  server.Route("/live/files/broken.bin", {.body = "other bytes!!!"});  // same size, wrong hash
  client.Write("retired.txt", "old");

  Report report = applyPublished();
  EXPECT_FALSE(report.Verified);
  // The other files are still placed even though one payload failed.
  EXPECT_EQ(report.Placed.size(), 9u);
  // Each path once, with its first failure: the download's, not the
  // placement's that follows from it.
  ASSERT_EQ(report.Failed.size(), 3u);
  EXPECT_EQ(report.Failed[0].Path, "broken.bin");
  EXPECT_EQ(report.Failed[0].Message,
            "A downloaded file did not match the release. Try again; if it keeps happening, tell "
            "the Carvossa team.");
  EXPECT_EQ(report.Failed[1].Path, "Resources/broken.bin");
  EXPECT_EQ(report.Failed[1].Message, kMessageNotApplied);
  // The second destination reports why placement could not happen; its failure follows from the
  // first.
  EXPECT_EQ(report.Failed[1].Detail, "cache payload missing or corrupt");
  // The final verification finds the retired file still there.
  EXPECT_EQ(report.Failed[2].Path, "retired.txt");
  EXPECT_EQ(report.Failed[2].Detail, "retired file still present");
  EXPECT_EQ(readFile(client / "retired.txt"), "old");
  // A payload that failed verification is not kept in the cache under the expected hash.
  EXPECT_FALSE(std::filesystem::exists(cacheFile("the real bytes")));
  EXPECT_EQ(events.back().Phase, "failed");
  // The final event carries the first failure's sentence.
  EXPECT_EQ(events.back().Message, report.Failed[0].Message);
  // Removal is skipped once anything failed, so the retired file keeps its old bytes.
  EXPECT_THAT(report.Removed, IsEmpty());
}

// A patch server that went away fails the payloads still to fetch at once,
// with a sentence that says so, instead of every payload spending its retries
// on a server that is not there.
TEST_F(ApplyTest, AServerThatIsGoneFailsTheRestAtOnce) {
  std::string gone;
  {
    ScriptedServer closed;  // its port is free again once it ends
    // The URL keeps the port number after the server is gone, so requests to it are refused.
    gone = closed.URL("/files/");
  }
  Release r = Release::WithMandatory();
  // Every payload is fetched from the dead server instead of the fixture's server.
  for (auto& f : r.files) f.url = gone + f.path;
  publish(r);
  int pauses = 0;
  // Two retries per payload, with a Sleep that only counts pauses and returns false once the
  // context has ended, so the test does not wait out real delays.
  engine.Downloader = download::Downloader{
      .MaxRetries = 2, .Sleep = [&pauses](const Context& ctx, std::chrono::milliseconds) {
        ++pauses;
        return !ctx.Err();
      }};

  Report report = applyPublished();
  EXPECT_FALSE(report.Verified);
  // Two pauses means only the first payload used its retries; the rest fail straight away once the
  // server is known to be gone.
  EXPECT_EQ(pauses, 2) << "only the first payload was retried";
  std::vector<std::string> fetchFailures;
  for (const auto& f : report.Failed) {
    // Only failures whose Detail begins with "download:" count as fetch failures; the placement
    // failures that follow from them are skipped.
    if (f.Detail.find("download:") != 0) continue;
    fetchFailures.push_back(f.Path);
    EXPECT_EQ(f.Message, "Cannot reach the patch server. Check your connection and retry.");
  }
  EXPECT_EQ(fetchFailures.size(), r.files.size()) << "every payload is named";
}

TEST_F(ApplyTest, ChangesBetweenPlanningAndApplyingAreRespected) {
  Release r = Release::WithMandatory();
  r.files.push_back({.path = "opt.txt", .content = "release", .cls = "optional"});
  r.files.push_back({.path = "linked.txt", .content = "release", .dest = {"sub"}});
  auto m = publish(r);
  // Installs the release, then removes an optional file and a folder so that the plan has exactly
  // two files to place.
  installRelease();
  std::filesystem::remove(client / "opt.txt");
  std::filesystem::remove_all(client / "sub");
  auto p = plan(m);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->ToPlace.size(), 2u);

  // Changes made after planning: the optional file now holds content no release had, a mandatory
  // file disappears, and the planned folder becomes a link.
  client.Write("opt.txt", "the player's own");
  std::filesystem::remove(client / "dinput8.dll");  // mandatory, satisfied when planned
  std::filesystem::create_directory(client / "elsewhere");
  // Creating a directory link can fail on some systems; the test is skipped with the returned
  // reason then.
  if (auto why = makeDirLink(client / "elsewhere", client / "sub")) GTEST_SKIP() << *why;

  auto report = engine.Apply(Context::Background(), *p, {});
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->Verified);
  // The plan wanted to place opt.txt, but at apply time it holds the player's content and is left
  // alone.
  EXPECT_THAT(report->KeptLocal, ElementsAre("opt.txt"));
  EXPECT_EQ(readFile(client / "opt.txt"), "the player's own");
  // Nothing was written through the link into the folder it points to.
  EXPECT_FALSE(std::filesystem::exists(client / "elsewhere" / "linked.txt"));
  // dinput8.dll fails as a mandatory file and would again as one that was
  // in place: it is listed once.
  ASSERT_EQ(report->Failed.size(), 2u);
  EXPECT_EQ(report->Failed[0].Path, "sub/linked.txt");
  // The linked folder's file fails with a sentence about links, not a generic failure.
  EXPECT_EQ(report->Failed[0].Message,
            "A game folder is a link or junction, which the launcher does not follow. Use a "
            "normal folder.");
  EXPECT_EQ(report->Failed[1].Path, "dinput8.dll");
  EXPECT_EQ(report->Failed[1].Detail, "mandatory file missing or failed verification");
}

// An optional file holding an earlier release of itself is the project's
// and is updated; only content no release had counts as the player's own.
TEST_F(ApplyTest, AnOptionalFileFromAnEarlierReleaseIsUpdated) {
  Release r = Release::WithMandatory();
  r.files.push_back({.path = "opt.txt",
                     .content = "release 2",
                     .cls = "optional",
                     .previous = {hashOf("release 1")}});
  r.files.push_back({.path = "own.txt",
                     .content = "release 2",
                     .cls = "optional",
                     .previous = {hashOf("release 1")}});
  auto m = publish(r);
  installRelease();
  // opt.txt holds bytes whose hash is in the file's previous list, so it counts as the project's
  // and is updated. own.txt matches nothing and stays as it is.
  client.Write("opt.txt", "release 1");
  client.Write("own.txt", "the player's own");

  auto p = plan(m);
  ASSERT_TRUE(p);
  EXPECT_THAT(p->KeptLocal, ElementsAre("own.txt"));
  ASSERT_EQ(p->ToPlace.size(), 1u);
  // Only opt.txt is to be placed; own.txt appears in KeptLocal in both the plan and the report.
  EXPECT_EQ(p->ToPlace[0].PlacedRel, "opt.txt");
  auto report = engine.Apply(Context::Background(), *p, {});
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->Verified);
  EXPECT_EQ(readFile(client / "opt.txt"), "release 2");
  EXPECT_EQ(readFile(client / "own.txt"), "the player's own");
  EXPECT_THAT(report->KeptLocal, ElementsAre("own.txt"));
}

// The launcher never replaces bytes only the player had without keeping
// them: an edited release file is kept in .herald/kept (the latest edit per
// path), a stock file goes to .herald/original as before, and a file that
// holds an earlier release is simply replaced.
TEST_F(ApplyTest, ThePlayersOwnVersionIsKeptBeforeItIsReplaced) {
  Release r = Release::WithMandatory();
  r.files.push_back({.path = "edited.txt", .content = "release 2"});
  r.files.push_back({.path = "stock.txt", .content = "release 2"});
  r.files.push_back(
      {.path = "older.txt", .content = "release 2", .previous = {hashOf("release 1")}});
  auto m = publish(r);
  installRelease();
  // An entry under .herald/added marks a file the launcher placed, so different bytes there count
  // as the player's edit.
  client.Write(".herald/added/edited.txt", "");  // the launcher placed it before
  client.Write("edited.txt", "my edit");
  // No .herald/added entry, so the bytes are treated as the stock file and go to .herald/original.
  client.Write("stock.txt", "stock");  // never written by the launcher
  client.Write(".herald/added/older.txt", "");
  // These bytes are a listed previous release, so they are replaced without being kept anywhere.
  client.Write("older.txt", "release 1");

  auto p = plan(m);
  ASSERT_TRUE(p);
  auto report = engine.Apply(Context::Background(), *p, {});
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->Verified);
  EXPECT_THAT(report->KeptOwn, ElementsAre("edited.txt"));
  EXPECT_EQ(readFile(client / ".herald/kept/edited.txt"), "my edit");
  EXPECT_EQ(readFile(client / ".herald/original/stock.txt"), "stock");
  EXPECT_FALSE(std::filesystem::exists(client / ".herald/kept/stock.txt"));
  EXPECT_FALSE(std::filesystem::exists(client / ".herald/kept/older.txt"));
  for (std::string placed : {"edited.txt", "stock.txt", "older.txt"}) {
    EXPECT_EQ(readFile(client / placed), "release 2") << placed;
  }
}

TEST_F(ApplyTest, CancellingBetweenDownloadsKeepsTheCacheAndPlacesNothing) {
  Release r = Release::WithMandatory();
  publish(r);
  // The first payload is cached already, so the cancel lands between it and
  // the second download.
  client.Write(".herald/cache/" + hashOf(r.files[0].content), r.files[0].content);
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  auto p = planPublished();
  ASSERT_TRUE(p);
  auto report = engine.Apply(ctx, *p, [&](const Event& e) {
    events.push_back(e);
    // Cancelling from inside the callback ends the context while Apply is still running on this
    // thread.
    if (e.Phase == "downloading" && e.Path == r.files[0].path) cancel();
  });
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->Verified);
  // A cancel between downloads fails no path; the final event alone reports it.
  EXPECT_THAT(report->Failed, IsEmpty());
  EXPECT_EQ(events.back().Phase, "failed");
  EXPECT_EQ(events.back().Message, "Patch cancelled.");
  // Neither placing nor hashing starts after a cancel in the download phase.
  for (const Event& e : events) {
    EXPECT_NE(e.Phase, "placing");
    EXPECT_NE(e.Phase, "hashing");
  }
  EXPECT_TRUE(std::filesystem::exists(cacheFile(r.files[0].content)));
  // The second payload is never requested, and nothing is placed.
  EXPECT_EQ(server.RequestCount("/live/files/spells_us.txt"), 0u);
  EXPECT_FALSE(std::filesystem::exists(client / "dinput8.dll"));
}

TEST_F(ApplyTest, CancellingDuringADownloadKeepsThePartFileForTheNextPatch) {
  // Progress events, and so the callback's cancel, come after each 16 KiB read.
  engine.Downloader->ChunkSize = 16 * 1024;  // progress, and the cancel, after each 16 KiB
  Release r = Release::WithMandatory();
  // A 256 KiB payload placed first in the list, so it is the first download and is interrupted
  // partway.
  r.files.insert(r.files.begin(), {.path = "big.bin", .content = std::string(256 * 1024, 'b')});
  publish(r);
  // 20 ms pauses between 16 KiB chunks give the cancel time to land before the body is complete.
  server.Route("/live/files/big.bin", {.body = r.files[0].content,
                                       .chunkSize = 16 * 1024,
                                       .chunkPause = std::chrono::milliseconds(20)});
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  auto p = planPublished();
  ASSERT_TRUE(p);
  auto report = engine.Apply(ctx, *p, [&](const Event& e) {
    events.push_back(e);
    // Cancels on the first progress event that reports any bytes received.
    if (e.Phase == "downloading" && e.Path == "big.bin" && e.Done > 0) cancel();
  });
  ASSERT_TRUE(report);
  ASSERT_EQ(report->Failed.size(), 1u);
  EXPECT_EQ(report->Failed[0].Path, "big.bin");
  EXPECT_EQ(report->Failed[0].Message, "Patch cancelled.");
  const auto cached = cacheFile(r.files[0].content);
  // An incomplete payload is never stored under its final cache name; what was received stays in a
  // .part file next to it.
  EXPECT_FALSE(std::filesystem::exists(cached));
  const auto part = std::filesystem::path(cached).concat(".part");
  ASSERT_TRUE(std::filesystem::exists(part));
  // The .part file holds more than zero and fewer than all 262144 bytes.
  const auto kept = std::filesystem::file_size(part);
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, r.files[0].content.size());
  EXPECT_EQ(server.RequestCount("/live/files/dinput8.dll"), 0u);

  // The next patch asks only for the rest.
  server.Route("/live/files/big.bin", {.body = r.files[0].content});
  auto again = planPublished();
  ASSERT_TRUE(again);
  auto resumed = engine.Apply(Context::Background(), *again, {});
  ASSERT_TRUE(resumed);
  EXPECT_TRUE(resumed->Verified);
  const auto requests = server.Requests("/live/files/big.bin");
  ASSERT_EQ(requests.size(), 2u);
  // The second request asks for the bytes after those kept: with 49152 bytes in the part file, the
  // header is "bytes=49152-".
  EXPECT_EQ(requests[1].Header("Range"), "bytes=" + std::to_string(kept) + "-");
  EXPECT_EQ(readFile(client / "big.bin"), r.files[0].content);
}

TEST_F(ApplyTest, OnlyRetiredFilesStillWalkEveryStep) {
  Release r = Release::WithMandatory();
  r.remove = {{.Path = "Resources/retired.txt"}};
  publish(r);
  installRelease();
  client.Write("Resources/retired.txt", "the launcher's copy");
  // A stock copy exists for the retired file, so removing it restores the stock bytes.
  client.Write(".herald/original/Resources/retired.txt", "stock");

  Report report = applyPublished();
  ASSERT_TRUE(report.Verified) << (report.Failed.empty() ? "" : report.Failed[0].Detail);
  EXPECT_THAT(report.Removed, ElementsAre("Resources/retired.txt"));
  EXPECT_EQ(readFile(client / "Resources" / "retired.txt"), "stock");
  // The launcher's copy is moved to .herald/removed rather than deleted.
  EXPECT_EQ(readFile(client / ".herald" / "removed" / "Resources" / "retired.txt"),
            "the launcher's copy");
  const std::vector<std::string> all = phases();
  ASSERT_GE(all.size(), 4u);
  std::vector<std::string> head(all.begin(), all.begin() + 4);
  // With nothing to download or place, the downloading and placing phases still come first, each
  // reported once.
  EXPECT_THAT(head,
              ElementsAre("downloading", "placing", "removing", "removing:Resources/retired.txt"));
  // The downloading phase reports a total of 0, and the removing phase a total of 1 for its single
  // file.
  EXPECT_EQ(events[0].Total, 0);
  EXPECT_EQ(events[2].Total, 1);
}

TEST_F(ApplyTest, TooLittleFreeSpaceIsRefusedBeforeAnyDownload) {
  Release r = Release::WithMandatory();
  r.files.push_back({.path = "big.bin", .content = std::string(3 * 1024 * 1024, 'x')});
  publish(r);
  // Free space is reported as 1 MiB, less than the 3 MiB payload alone needs.
  engine.FreeSpace = [](const std::filesystem::path&) -> Result<std::uint64_t> {
    return std::uint64_t{1024 * 1024};
  };
  Report report = applyPublished();
  EXPECT_FALSE(report.Verified);
  ASSERT_EQ(report.Failed.size(), 1u);
  EXPECT_EQ(report.Failed[0].Message,
            "The drive that holds your EverQuest folder needs 5.0 MB more free space for this "
            "patch. Free some space and try again.");
  // The space check comes before any network request.
  EXPECT_EQ(server.RequestCount("/live/files/big.bin"), 0u);
  // The only phase reported is "failed"; no downloading phase starts.
  EXPECT_THAT(phases(), ElementsAre("failed"));
}

TEST_F(ApplyTest, AMissingPlanIsAnError) {
  // A default-constructed Plan is rejected with an error rather than a Report.
  auto report = engine.Apply(Context::Background(), Plan{}, {});
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().Text(), "patch: plan is nil");
}

}  // namespace
}  // namespace herald::patch::testing
