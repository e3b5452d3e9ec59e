// Fetching, resuming and verifying a payload against the scripted server.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "base/strings.h"
#include "download/errors.h"
#include "fetch_fixture.h"
#include "support/links.h"

namespace herald::download {
namespace {

namespace fs = std::filesystem;
using herald::testing::PatternBody;

const std::string kBody = PatternBody(100 * 1024);

TEST_F(FetchTest, FreshDownloadLandsVerifiedWithProgress) {
  server_.Route("/p.bin", {.body = kBody});
  dir_.Write("cache/payload.bin", "an older payload");  // replaced
  std::string upper = crypto::Sha256Hex(kBody);
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);

  ASSERT_TRUE(FetchAs("/p.bin", upper, std::ssize(kBody))) << "the hash ignores letter case";
  EXPECT_EQ(Read(dest_), kBody);
  EXPECT_FALSE(fs::exists(partPath_));
  EXPECT_EQ(Ranges("/p.bin"), std::vector<std::string>{""});
  ASSERT_FALSE(progress_.empty());
  EXPECT_EQ(progress_.back(), std::make_pair(std::ssize(kBody), std::ssize(kBody)));
  EXPECT_TRUE(std::is_sorted(progress_.begin(), progress_.end()));
}

// A buffer larger than the whole payload still reports the bytes as they
// arrive: a slow connection shows movement long before a buffer fills.
TEST_F(FetchTest, ProgressMovesBeforeTheBufferFills) {
  server_.Route("/p.bin", {.body = kBody});
  downloader_.ChunkSize = 4 * 1024 * 1024;
  ASSERT_TRUE(Fetch("/p.bin", kBody));
  ASSERT_GE(progress_.size(), 2u);
  EXPECT_LT(progress_.front().first, std::ssize(kBody));
  EXPECT_EQ(progress_.back().first, std::ssize(kBody));
}

// A limit shared by two fetches holds both together to its rate. Only the
// least time the limit allows is checked: a busy machine is only slower.
TEST_F(FetchTest, ABandwidthLimitHoldsTransfersThatShareItToItsRate) {
  const std::string other = PatternBody(150 * 1024 + 7);
  server_.Route("/a.bin", {.body = kBody});
  server_.Route("/b.bin", {.body = other});
  constexpr std::int64_t kRate = 200'000;
  downloader_.Limit = std::make_shared<RateLimit>(kRate);
  const auto start = std::chrono::steady_clock::now();
  std::thread second([&] {
    EXPECT_TRUE(downloader_.Fetch(Context::Background(), server_.URL("/b.bin"),
                                  dir_.Path() / "cache" / "b.bin", crypto::Sha256Hex(other),
                                  std::ssize(other)));
  });
  ASSERT_TRUE(Fetch("/a.bin", kBody));
  second.join();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // All bytes but the quarter second the bucket starts with, at the rate.
  const double least = static_cast<double>(std::ssize(kBody) + std::ssize(other) - kRate / 4) /
                       static_cast<double>(kRate);
  EXPECT_GE(std::chrono::duration<double>(elapsed).count(), least * 0.95);
  EXPECT_EQ(Read(dest_), kBody);
}

TEST_F(FetchTest, ResumesFromThePartFileAndCountsItsBytes) {
  server_.Route("/p.bin", {.body = kBody});
  WritePart(kBody.substr(0, 30'000));
  ASSERT_TRUE(Fetch("/p.bin", kBody));
  EXPECT_EQ(Read(dest_), kBody);
  EXPECT_FALSE(fs::exists(partPath_));
  EXPECT_EQ(Ranges("/p.bin"), std::vector<std::string>{"bytes=30000-"});
  ASSERT_FALSE(progress_.empty());
  EXPECT_GT(progress_.front().first, 30'000) << "kept bytes count in the progress";
}

// A link planted where the partial download goes never leads a write out
// of the cache: the link is removed and the payload fetched afresh.
TEST_F(FetchTest, ALinkedPartFileIsRemovedNeverWrittenThrough) {
  server_.Route("/p.bin", {.body = kBody});
  const fs::path outside = dir_.Write("outside.txt", "not the launcher's");
  fs::create_directories(partPath_.parent_path());
  if (auto why = herald::testing::MakeFileLink(outside, partPath_)) GTEST_SKIP() << *why;

  ASSERT_TRUE(Fetch("/p.bin", kBody));
  EXPECT_EQ(Read(dest_), kBody);
  EXPECT_EQ(Read(outside), "not the launcher's");
  EXPECT_EQ(Ranges("/p.bin"), std::vector<std::string>{""});
}

TEST_F(FetchTest, AResumedFileIsVerifiedAsAWhole) {
  // The kept bytes are not the payload's: the server's rest completes a file
  // of the right size whose hash is wrong.
  server_.Route("/p.bin", {.body = kBody});
  WritePart(std::string(30'000, 'x'));
  auto err = Fetch("/p.bin", kBody);
  ASSERT_FALSE(err);
  const auto* integrity = As<ErrIntegrity>(err.error());
  ASSERT_NE(integrity, nullptr) << err.error().Text();
  EXPECT_EQ(integrity->Field, "sha256");
  EXPECT_EQ(integrity->Want, crypto::Sha256Hex(kBody));
  EXPECT_EQ(integrity->Got, crypto::Sha256Hex(std::string(30'000, 'x') + kBody.substr(30'000)));
  EXPECT_EQ(integrity->URL, server_.URL("/p.bin"));
  EXPECT_EQ(integrity->DestPath, PathText(dest_));
  EXPECT_FALSE(fs::exists(partPath_));
  EXPECT_FALSE(fs::exists(dest_));
  EXPECT_EQ(server_.Requests().size(), 1u) << "integrity failures are not retried";
}

TEST_F(FetchTest, APartFileAsLargeAsThePayloadOrLargerStartsOver) {
  server_.Route("/p.bin", {.body = kBody});
  for (std::size_t kept : {kBody.size(), kBody.size() + 10}) {
    WritePart(std::string(kept, 'x'));
    ASSERT_TRUE(Fetch("/p.bin", kBody)) << kept;
    EXPECT_EQ(Read(dest_), kBody);
  }
  EXPECT_EQ(Ranges("/p.bin"), (std::vector<std::string>{"", ""}));
}

TEST_F(FetchTest, AServerThatIgnoresTheRangeIsAskedAgainWithoutOne) {
  // The 200 answer to the ranged request is not used: the kept bytes are
  // garbage here, and the result is still the payload.
  server_.Route("/p.bin", {.body = kBody, .ranges = false});
  WritePart(std::string(30'000, 'x'));
  ASSERT_TRUE(Fetch("/p.bin", kBody));
  EXPECT_EQ(Read(dest_), kBody);
  EXPECT_EQ(Ranges("/p.bin"), (std::vector<std::string>{"bytes=30000-", ""}));
  EXPECT_TRUE(pauses_.empty()) << "both requests belong to one attempt";
}

TEST_F(FetchTest, A416RestartsOnceWithinTheAttempt) {
  server_.Route("/p.bin", [](const Request& r) {
    return r.HasHeader("Range") ? Response{.status = 416} : Response{.body = kBody};
  });
  WritePart(kBody.substr(0, 30'000));
  ASSERT_TRUE(Fetch("/p.bin", kBody));
  EXPECT_EQ(Read(dest_), kBody);
  EXPECT_EQ(Ranges("/p.bin"), (std::vector<std::string>{"bytes=30000-", ""}));
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(FetchTest, A416ThatPersistsFailsEachAttempt) {
  server_.Route("/p.bin", Response{.status = 416, .body = "range not satisfiable"});
  WritePart(kBody.substr(0, 30'000));
  auto err = Fetch("/p.bin", kBody);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().Text(), "download: range not satisfiable after restart");
  // The first attempt restarts once; the later ones start at 0 and fail at once.
  EXPECT_EQ(Ranges("/p.bin"), (std::vector<std::string>{"bytes=30000-", "", "", "", ""}));
  EXPECT_EQ(pauses_.size(), 3u);
  EXPECT_FALSE(fs::exists(dest_));
}

TEST_F(FetchTest, AContentRangeMismatchMakesTheNextAttemptStartOver) {
  const std::string tail = kBody.substr(30'000);
  const std::string total = std::to_string(kBody.size());
  struct Case {
    const char* why;
    std::string contentRange;
  } cases[] = {
      {"starts elsewhere", "bytes 20000-102399/" + total},
      {"another total", "bytes 30000-102399/999999"},
      {"does not parse", "bytes=30000-102399/" + total},
      {"absent", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    server_.ClearRequests();
    server_.Route("/p.bin", [&](const Request& r) {
      if (!r.HasHeader("Range")) return Response{.body = kBody};
      Response partial{.status = 206, .body = tail};
      if (!c.contentRange.empty()) partial.headers["Content-Range"] = c.contentRange;
      return partial;
    });
    WritePart(kBody.substr(0, 30'000));
    ASSERT_TRUE(Fetch("/p.bin", kBody));
    EXPECT_EQ(Read(dest_), kBody);
    EXPECT_EQ(Ranges("/p.bin"), (std::vector<std::string>{"bytes=30000-", ""}));
  }
}

TEST_F(FetchTest, AnUnknownTotalIsAccepted) {
  server_.Route("/p.bin", [](const Request& r) {
    if (!r.HasHeader("Range")) return Response{.body = kBody};
    return Response{.status = 206,
                    .headers = {{"Content-Range", "bytes 30000-102399/*"}},
                    .body = kBody.substr(30'000)};
  });
  WritePart(kBody.substr(0, 30'000));
  ASSERT_TRUE(Fetch("/p.bin", kBody));
  EXPECT_EQ(Ranges("/p.bin"), std::vector<std::string>{"bytes=30000-"});
}

TEST_F(FetchTest, SizeMismatchesAreIntegrityFailuresThatRemoveThePartFile) {
  const std::string kept = kBody.substr(0, 30'000);
  struct Case {
    const char* why;
    Response served;
    std::string kept;
    std::string got;
  } cases[] = {
      {"one byte too many", {.body = kBody + "!"}, "", std::to_string(kBody.size() + 1)},
      {"far too many", {.body = kBody + kBody}, "", std::to_string(kBody.size() + 1)},
      {"too many after a resume",
       {.status = 206,
        .headers = {{"Content-Range", "bytes 30000-102401/*"}},
        .body = kBody.substr(30'000) + "!!"},
       kept,
       std::to_string(kBody.size() + 1)},
      {"a complete body that is short", {.body = kBody.substr(0, 5000)}, "", "5000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    server_.ClearRequests();
    server_.Route("/p.bin", c.served);
    if (!c.kept.empty()) WritePart(c.kept);
    auto err = Fetch("/p.bin", kBody);
    ASSERT_FALSE(err);
    const auto* integrity = As<ErrIntegrity>(err.error());
    ASSERT_NE(integrity, nullptr) << err.error().Text();
    EXPECT_EQ(integrity->Field, "size");
    EXPECT_EQ(integrity->Want, std::to_string(kBody.size()));
    EXPECT_EQ(integrity->Got, c.got);
    EXPECT_EQ(err.error().Text(), "download integrity size mismatch for " + server_.URL("/p.bin") +
                                      ": want " + integrity->Want + " got " + c.got);
    EXPECT_FALSE(fs::exists(partPath_));
    EXPECT_FALSE(fs::exists(dest_));
    EXPECT_EQ(server_.Requests().size(), 1u);
  }
}

TEST_F(FetchTest, AWrongHashNeverTouchesTheDestination) {
  server_.Route("/p.bin", {.body = kBody});
  dir_.Write("cache/payload.bin", "the player's file");
  auto err = FetchAs("/p.bin", std::string(64, '0'), std::ssize(kBody));
  ASSERT_FALSE(err);
  ASSERT_NE(As<ErrIntegrity>(err.error()), nullptr) << err.error().Text();
  EXPECT_EQ(As<ErrIntegrity>(err.error())->Got, crypto::Sha256Hex(kBody));
  EXPECT_EQ(Read(dest_), "the player's file");
  EXPECT_FALSE(fs::exists(partPath_));
}

TEST_F(FetchTest, AnEmptyPayload) {
  // An old .part file goes; an empty body passes both checks.
  server_.Route("/empty", {.body = ""});
  WritePart("stale");
  ASSERT_TRUE(Fetch("/empty", ""));
  EXPECT_EQ(Read(dest_), "");
  EXPECT_FALSE(fs::exists(partPath_));
  EXPECT_EQ(Ranges("/empty"), std::vector<std::string>{""});

  // One byte where none is expected is one too many.
  server_.Route("/one", {.body = "x"});
  auto err = Fetch("/one", "");
  ASSERT_FALSE(err);
  ASSERT_NE(As<ErrIntegrity>(err.error()), nullptr) << err.error().Text();
  EXPECT_EQ(As<ErrIntegrity>(err.error())->Got, "1");
  EXPECT_FALSE(fs::exists(partPath_));
}

TEST_F(FetchTest, ArgumentsAreCheckedBeforeAnyFileIsTouched) {
  const fs::path dest = dir_ / "new-folder" / "payload.bin";
  const std::string sha = crypto::Sha256Hex(kBody);
  struct Case {
    std::string url;
    std::string sha256;
    std::string want;
  } cases[] = {
      {"ftp://127.0.0.1/p.bin", sha, "download: url scheme must be http or https"},
      {"file:///etc/passwd", sha, "download: url scheme must be http or https"},
      {"http://[::1/p.bin", sha, "download: invalid url: "},
      {server_.URL("/p.bin"), "", "download: wantSHA256 must not be empty"},
  };
  for (const auto& c : cases) {
    auto err = downloader_.Fetch(Context::Background(), c.url, dest, c.sha256, 1);
    ASSERT_FALSE(err) << c.url;
    EXPECT_TRUE(err.error().Text().starts_with(c.want)) << err.error().Text();
  }
  EXPECT_FALSE(fs::exists(dir_ / "new-folder"));
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(FetchTest, AnUnmovablePartFileStaysInPlace) {
  // A folder in the destination's place cannot be replaced by the rename.
  server_.Route("/p.bin", {.body = kBody});
  dir_.Write("cache/payload.bin/occupied", "x");
  auto err = Fetch("/p.bin", kBody);
  ASSERT_FALSE(err);
  EXPECT_TRUE(err.error().Text().starts_with("download: rename part file: ")) << err.error().Text();
  EXPECT_EQ(Read(partPath_), kBody);
  EXPECT_EQ(server_.Requests().size(), 1u) << "the verified bytes are not fetched again";
}

}  // namespace
}  // namespace herald::download
