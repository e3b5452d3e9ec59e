/*
 * Checks how errors map to the one-line messages shown to the user. Kinds are tried in a fixed
 * order and the first kind the error carries picks the text; an unrecognised error reads as an
 * install failure, and no error gives an empty message. Also checks that a signature failure's
 * text names its cause and carries both the signature and verification kinds.
 */
#include <gtest/gtest.h>

#include "selfupdate/errors.h"

namespace herald::selfupdate {
namespace {

// Order matters where kinds overlap: a signature failure is also a verification failure but gets
// the signature text, and an error carrying both install and staging-folder kinds gets the folder
// text.
TEST(UserMessage, FirstMatchingKindWins) {
  const std::string download = "Update download failed. Check your connection and try again.";
  const std::string install = "Update installation failed. The current launcher was not changed.";
  const std::string verify = "Update verification failed. The current launcher was not changed.";
  struct Case {
    const char* name;
    std::optional<Error> err;
    std::string want;
  } cases[] = {
      {"none", std::nullopt, ""},
      {"not configured", Error(ErrNotConfigured), "Launcher updates are not configured."},
      {"signature (also a verification failure)", SignatureFailure(Error("bad")),
       "The update information failed its signature check, so it was ignored."},
      {"verification", KindError(ErrVerification, "staged size mismatch"), verify},
      {"network", KindError(ErrNetwork, "latest metadata returned status 500"), download},
      {"install", KindCause(ErrInstall, Error("disk full")), install},
      {"resolve", KindError(ErrResolveExecutable, "x"), install},
      {"canceled", Error::Wrap("stage", Error(ErrCanceled)), download},
      {"deadline", Error(ErrDeadlineExceeded), download},
      {"anything else", Error("boom"), install},
      {"no room on the disk", KindError(ErrNoSpace, "5 bytes needed, 1 free"),
       "Not enough free space to download the update. Free some disk space and try again."},
      {"a staging folder that cannot be written",
       Error::Wrapping("x", {Error(ErrInstall), Error(ErrStagingFolder)}),
       "The launcher cannot write its update folder. Check that the launcher's settings folder "
       "is writable, then try again."},
      // A described cause never changes the kind.
      {"install describing a verification failure",
       KindCause(ErrInstall, KindError(ErrVerification, "x")), install},
  };
  for (const auto& c : cases) EXPECT_EQ(UserMessage(c.err), c.want) << c.name;
}

TEST(UserMessage, SignatureFailuresNameTheCauseAndCarryBothKinds) {
  const Error err = SignatureFailure(Error("signature returned status 404"));
  EXPECT_EQ(
      err.Text(),
      "selfupdate: verification failed: signature check failed: signature returned status 404");
  EXPECT_TRUE(Is(err, ErrSignature));
  EXPECT_TRUE(Is(err, ErrVerification));
  // A plain verification error does not gain the signature kind, so the relation runs one way
  // only.
  EXPECT_FALSE(Is(KindError(ErrVerification, "x"), ErrSignature));
}

}  // namespace
}  // namespace herald::selfupdate
