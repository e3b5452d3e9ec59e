/*
 * Unit tests for the classifiers that turn load, signature and parse errors into ManifestError
 * values. Each ManifestError carries a sentence, a redacted detail and an unreachable flag, and is
 * chained to ErrManifestLoadFailed alone. UserMessage, Detail and ServerUnreachable read those
 * fields back. ApplyEnvDisplayName rewrites the unreachable sentence later. The file also covers
 * UserMessage's ordered rules for other errors and the masking of sources and the home folder in
 * Detail.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/strings.h"
#include "download/errors.h"
#include "net/http_client.h"
#include "patch/manifest_err.h"
#include "patch/patch.h"
#include "platform/paths.h"
#include "signing/signing.h"

namespace herald::patch {
namespace {

constexpr std::string_view kSource =
    "https://user:pw@patch.example.invalid/live/manifest.json?t=1#x";

// Cancellation beats status text. 503 and 429 are unreachable but 404 is not. With two statuses,
// the later one counts: 500 then 404 gives 404. Refusals, network errors, deadlines and
// host-lookup text in any case give the unreachable sentence. Other text is trimmed into the
// invalid sentence, and blank text becomes "manifest unavailable".
TEST(ClassifyManifestLoad, Sentences) {
  struct Case {
    const char* name;
    Error err;
    std::string sentence;
    bool unreachable;
  } cases[] = {
      {"cancelled", Error::Wrap("manifest fetch status 503", Error(ErrCanceled)),
       "Patch cancelled.", false},
      {"503", Error("config: manifest fetch status 503"),
       "The patch server returned an error (503).", true},
      {"404", Error("manifest fetch status 404"), "The patch server returned an error (404).",
       false},
      {"429", Error("manifest fetch status 429: slow down"),
       "The patch server returned an error (429).", true},
      {"last status wins", Error("manifest fetch status 500 after manifest fetch status 404"),
       "The patch server returned an error (404).", false},
      {"refused",
       Error::Wrap("Get https://patch.example.invalid/", Error(net::ErrConnectionRefused)),
       "Cannot reach the patch server for Live. Check your connection and retry.", true},
      {"network", Error::Wrap("Get", Error(net::ErrNetwork)),
       "Cannot reach the patch server for Live. Check your connection and retry.", true},
      {"deadline", Error::Wrap("load", Error(ErrDeadlineExceeded)),
       "Cannot reach the patch server for Live. Check your connection and retry.", true},
      {"no such host text", Error("dial tcp: lookup x: No Such Host"),
       "Cannot reach the patch server for Live. Check your connection and retry.", true},
      {"actively refused text", Error("the target machine actively refused it"),
       "Cannot reach the patch server for Live. Check your connection and retry.", true},
      {"local file", Error("open C:\\m.json: The system cannot find the file specified. "),
       "The patch manifest is invalid: open C:\\m.json: The system cannot find the file "
       "specified.",
       false},
      {"empty text", Error(" "), "The patch manifest is invalid: manifest unavailable", false},
  };
  for (const auto& c : cases) {
    const Error err = classifyManifestLoad(kSource, "live", c.err);
    const ManifestError* m = As<ManifestError>(err);
    ASSERT_NE(m, nullptr) << c.name;
    EXPECT_EQ(err.Text(), c.sentence) << c.name;
    EXPECT_EQ(m->UserMessage, c.sentence) << c.name;
    EXPECT_EQ(m->unreachable, c.unreachable) << c.name;
    EXPECT_EQ(ServerUnreachable(err), c.unreachable) << c.name;
    EXPECT_EQ(m->Detail, "https://patch.example.invalid/live/manifest.json") << c.name;
    EXPECT_EQ(UserMessage(err), c.sentence) << c.name;
    EXPECT_EQ(Detail(err), m->Detail) << c.name;
    // Only the load failure is in the chain, not its cause.
    EXPECT_TRUE(Is(err, ErrManifestLoadFailed)) << c.name;
    EXPECT_FALSE(Is(err, ErrCanceled) || Is(err, net::ErrNetwork)) << c.name;
  }
}

// The trimmed configured name replaces the default only for an unreachable ManifestError of the
// same env key with a non-blank name. Flag and detail are kept, other errors pass through
// unchanged, and custom keys such as "beta" take a name too.
TEST(ApplyEnvDisplayName, PutsTheConfiguredNameInTheUnreachableSentence) {
  const Error unreachable =
      classifyManifestLoad("https://h/m.json", "live", Error(net::ErrConnectionRefused));
  const Error renamed = ApplyEnvDisplayName(unreachable, "live", "  Carvossa Live ");
  EXPECT_EQ(UserMessage(renamed),
            "Cannot reach the patch server for Carvossa Live. Check your connection and retry.");
  EXPECT_TRUE(ServerUnreachable(renamed));
  EXPECT_EQ(Detail(renamed), "https://h/m.json");

  EXPECT_EQ(UserMessage(ApplyEnvDisplayName(unreachable, "live", " ")), UserMessage(unreachable));
  EXPECT_EQ(UserMessage(ApplyEnvDisplayName(unreachable, "test", "Other")),
            UserMessage(unreachable));
  const Error plain("patch: something");
  EXPECT_EQ(ApplyEnvDisplayName(plain, "live", "Carvossa").Text(), "patch: something");

  const Error custom =
      classifyManifestLoad("https://h/m.json", "beta", Error(net::ErrConnectionRefused));
  EXPECT_EQ(UserMessage(ApplyEnvDisplayName(custom, "beta", "Beta Realm")),
            "Cannot reach the patch server for Beta Realm. Check your connection and retry.");
}

TEST(EnvDisplayName, KnownKeysOthersAndEmpty) {
  // Input is trimmed and matched case-insensitively: " LIVE " gives Live and "test" gives Test. An
  // unknown key such as "beta" comes back as given, and empty gives a generic phrase.
  EXPECT_EQ(envDisplayName(" LIVE "), "Live");
  EXPECT_EQ(envDisplayName("test"), "Test");
  EXPECT_EQ(envDisplayName("Local"), "Local");
  EXPECT_EQ(envDisplayName("beta"), "beta");
  EXPECT_EQ(envDisplayName(""), "this environment");
}

// Each signing error gets its own sentence. A mismatch is not unreachable and still carries the
// redacted detail.
TEST(ClassifySignature, MismatchOrMissingKey) {
  const Error mismatch = classifySignature(kSource, Error(signing::ErrSignatureMismatch));
  EXPECT_EQ(UserMessage(mismatch),
            "The patch manifest failed its signature check, so the launcher refused it.");
  EXPECT_EQ(Detail(mismatch), "https://patch.example.invalid/live/manifest.json");
  EXPECT_FALSE(ServerUnreachable(mismatch));
  const Error noKey = classifySignature(kSource, Error(signing::ErrNoReleaseKey));
  EXPECT_EQ(UserMessage(noKey),
            "This launcher build has no release keys, so it cannot check a patch server on "
            "another machine. Download the launcher again, or build it with HERALD_RELEASE_KEYS "
            "set to the server's public key.");
  const Error malformed = classifySignature(kSource, Error(signing::ErrMalformedReleaseKey));
  EXPECT_EQ(UserMessage(malformed),
            "This launcher build cannot check patch signatures. Download the launcher again.");
}

// The trailing newline is trimmed before the prefix is added, and empty parse text becomes "parse
// failed".
TEST(ClassifyManifestParse, CarriesTheTrimmedText) {
  EXPECT_EQ(UserMessage(classifyManifestParse(kSource, Error("manifest: invalid file path\n"))),
            "The patch manifest is invalid: manifest: invalid file path");
  EXPECT_EQ(UserMessage(classifyManifestParse(kSource, Error(""))),
            "The patch manifest is invalid: parse failed");
}

TEST(ManifestDetail, RedactsSources) {
  struct Case {
    const char* source;
    const char* detail;
  } cases[] = {
      {"", ""},
      {"  ", ""},
      {"https://u:p@h.example/a b/m.json?sig=x#f", "https://h.example/a%20b/m.json"},
      {"HTTP://h.example", "http://h.example/"},
      {"http://[::1", "http://host/path"},
      {"file:///C:/Games/m.json", "file://host/C:/Games/m.json"},
      {"file://server/share/m.json?x", "file://server/share/m.json"},
      {"C:\\Users\\me\\m.json", "file://host/path"},
      {"/home/me/m.json", "file://host/path"},
      {"manifest.json", "manifest.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(manifestDetail(c.source), c.detail) << c.source;
}

// The first case shows a ManifestError is checked before cancellation: "context canceled" is only
// its cause's text. Timeouts, deadlines and network time-outs all read as a stall. An integrity
// failure keeps its sentence even when clean-up also failed. Path escapes and plain text fall to
// the generic sentence.
TEST(UserMessage, FirstMatchingRuleWins) {
  const Error writable =
      Error::Wrapping("The launcher cannot write to x.", {Error("cause")})
          .WithDetail(writableError{"The launcher cannot write to x.", Error("cause")});
  struct Case {
    const char* name;
    Error err;
    const char* sentence;
  } cases[] = {
      {"manifest error before anything", classifyManifestParse("s", Error(ErrCanceled)),
       "The patch manifest is invalid: context canceled"},
      {"writable", writable, "The launcher cannot write to x."},
      {"cancelled", Error::Wrap("place a.txt", Error(ErrCanceled)), "Patch cancelled."},
      {"stalled", Error::Wrap("download", Error(ErrTimedOut)),
       "The download stalled. Check your connection and try again."},
      {"deadline", Error(ErrDeadlineExceeded),
       "The download stalled. Check your connection and try again."},
      {"network time-out", Error::Wrap("Get", Error(net::ErrTimeout)),
       "The download stalled. Check your connection and try again."},
      {"integrity",
       Error::Wrap("fetch a.txt",
                   download::IntegrityFailure({"https://h/a", "/c/a", "size", "3", "4"})),
       "A downloaded file did not match the release. Try again; if it keeps happening, tell the "
       "Carvossa team."},
      {"integrity with a failed clean-up",
       download::IntegrityCleanupFailure({"https://h/a", "/c/a", "sha256", "ab", "cd"},
                                         Error("remove: busy")),
       "A downloaded file did not match the release. Try again; if it keeps happening, tell the "
       "Carvossa team."},
      {"destination link", Error::Wrap("place a.txt", Error(ErrDestinationIsLink)),
       "A game folder is a link or junction, which the launcher does not follow. Use a normal "
       "folder."},
      {"protected", Error(ErrPlacedPathProtected),
       "The patch tried to change a protected file and was stopped. Tell the Carvossa team."},
      {"forbidden", Error(ErrPlacedPathForbidden),
       "The patch tried to change a protected file and was stopped. Tell the Carvossa team."},
      {"escapes", Error(ErrPlacedPathEscapes), "The patch could not be applied."},
      {"plain text", Error("post-rename verification failed"), "The patch could not be applied."},
  };
  for (const auto& c : cases) EXPECT_EQ(UserMessage(c.err), c.sentence) << c.name;
  // An empty Status has no sentence and no detail. The detail of a bare sentinel is its own text.
  EXPECT_EQ(UserMessage(Status()), "");
  EXPECT_EQ(Detail(Status()), "");
  EXPECT_EQ(Detail(Error(ErrPlacedPathEscapes)), "patch: placed path escapes client root");
  EXPECT_FALSE(ServerUnreachable(Error("x")));
}

TEST(Detail, MasksTheHomeFolderInAnyCaseAndWithEitherSeparator) {
  auto home = platform::HomeDir();
  // Home folders shorter than 4 characters make the test skip rather than run.
  if (!home || PathText(*home).size() < 4) GTEST_SKIP() << "no home folder of 4 characters or more";
  const std::string asWritten = PathText(*home);
  std::string upper = asWritten;
  // Upper-casing the whole home path and swapping separators check that %USERPROFILE% masking
  // ignores case and separator style.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const std::string forward = ReplaceAll(asWritten, "\\", "/");
  const Error err(
      fmt::format("rename dest: {}/eqgame/a.txt; {}/b; {}\\c", upper, forward, asWritten));
  EXPECT_EQ(Detail(err),
            "rename dest: %USERPROFILE%/eqgame/a.txt; %USERPROFILE%/b; "
            "%USERPROFILE%\\c");
}

}  // namespace
}  // namespace herald::patch
