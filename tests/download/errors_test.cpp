// The downloader's failure texts and retry rules, independent of a server.
#include "download/errors.h"

#include <gtest/gtest.h>

#include "net/http_client.h"

namespace herald::download {
namespace {

using namespace std::chrono_literals;

const Sentinel errBusy{"remove: busy"};

TEST(DownloadErrors, IntegrityTextsNameTheRedactedAddress) {
  const ErrIntegrity integrity{.URL = "https://ann:pw@cdn.example/files/a b.bin?token=secret",
                               .DestPath = "/games/a b.bin",
                               .Field = "sha256",
                               .Want = "aa",
                               .Got = "bb"};
  const Error plain = IntegrityFailure(integrity);
  EXPECT_EQ(plain.Text(),
            "download integrity sha256 mismatch for https://cdn.example/files/a%20b.bin: want aa "
            "got bb");
  ASSERT_NE(As<ErrIntegrity>(plain), nullptr);
  EXPECT_EQ(As<ErrIntegrity>(plain)->DestPath, "/games/a b.bin");

  // The cleanup failure still answers to ErrIntegrity, and keeps the
  // deletion error's identity.
  const Error cleanup = IntegrityCleanupFailure(integrity, errBusy);
  EXPECT_EQ(cleanup.Text(), plain.Text() + "; remove part: remove: busy");
  ASSERT_NE(As<ErrIntegrity>(cleanup), nullptr);
  EXPECT_EQ(As<ErrIntegrity>(cleanup)->Field, "sha256");
  ASSERT_NE(As<ErrIntegrityCleanup>(cleanup), nullptr);
  EXPECT_EQ(As<ErrIntegrityCleanup>(cleanup)->Remove.Text(), "remove: busy");
  EXPECT_TRUE(Is(cleanup, errBusy));
  EXPECT_EQ(As<ErrIntegrityCleanup>(plain), nullptr);
}

TEST(DownloadErrors, StallTextPrintsTheTimeoutAsADuration) {
  const Error stalled = StallFailure("http://127.0.0.1:8080/p.bin?sig=x", 60s);
  EXPECT_EQ(stalled.Text(), "download: http://127.0.0.1:8080/p.bin: no data for 1m0s: timed out");
  EXPECT_TRUE(Is(stalled, ErrTimedOut));
}

TEST(DownloadErrors, TransportCausesAreSanitised) {
  const std::string url = "https://user:secret@cdn.example:8443/p.bin?token=secret";
  struct Case {
    Error cause;
    const char* want;
  } cases[] = {
      {Error::Wrapping("Get \"https://...\": connect to 10.1.2.3 timed out", {net::ErrTimeout}),
       "timed out"},
      {Error(ErrDeadlineExceeded), "timed out"},
      {Error::Wrapping("Get: reset by 10.1.2.3", {net::ErrNetwork}), "network error"},
      {Error::Wrapping("Get: refused", {net::ErrConnectionRefused}), "network error"},
      {Error::System("read /home/ann/x: broken pipe", std::make_error_code(std::errc::broken_pipe)),
       "connection error"},
      {Error("download: stopped after 10 redirects"), "transport error"},
  };
  for (const auto& c : cases) {
    const Error err = TransportFailure("Get", url, c.cause);
    EXPECT_EQ(err.Text(), std::string("download: Get https://cdn.example:8443/p.bin: ") + c.want)
        << c.cause.Text();
    EXPECT_EQ(Is(err, ErrTimedOut), std::string_view(c.want) == "timed out") << c.cause.Text();
  }
}

TEST(DownloadErrors, OnlyStatusFailuresOtherThan429And5xxAreFinal) {
  const std::pair<int, bool> statuses[] = {{400, false}, {403, false}, {404, false},
                                           {410, false}, {429, true},  {500, true},
                                           {503, true},  {599, true},  {302, false}};
  for (const auto& [code, retry] : statuses) {
    const Error err = HTTPStatusFailure(code);
    EXPECT_EQ(err.Text(), "download: http status " + std::to_string(code));
    EXPECT_EQ(IsRetryable(err), retry) << code;
    ASSERT_NE(As<httpStatusError>(err), nullptr);
    EXPECT_EQ(As<httpStatusError>(err)->Code, code);
  }
  EXPECT_TRUE(IsRetryable(ErrContentRangeMismatch));
  EXPECT_TRUE(IsRetryable(ErrRangeNotSatisfiable));
  EXPECT_TRUE(IsRetryable(StallFailure("http://h/p", 1s)));
  EXPECT_TRUE(IsRetryable(Error("download: write part file: disk full")));
}

}  // namespace
}  // namespace herald::download
