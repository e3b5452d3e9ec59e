/*
 * Checks that UserMessage turns a system error, wrapped under an outer context, into the sentence
 * a player sees, chosen by its numeric code. Several codes can share one sentence, and code 1117
 * expects only the plain "could not be applied" sentence.
 */
#include <gtest/gtest.h>

#include "patch/patch.h"
#include "platform/syserror.h"

namespace herald::patch {
namespace {

TEST(UserMessage, RecognisesWindowsErrorCodes) {
  struct Case {
    int code;
    const char* sentence;
  } cases[] = {
      {32,  // sharing violation
       "A game file is in use by another program (EverQuest, an antivirus scan, or a sync tool). "
       "Close it and try again."},
      {33,  // lock violation
       "A game file is in use by another program (EverQuest, an antivirus scan, or a sync tool). "
       "Close it and try again."},
      {112, "The disk is full. Free some space and try again."},
      {39, "The disk is full. Free some space and try again."},
      {5,  // access denied
       "Windows denied access to a game file. Close EverQuest, wait for any antivirus scan to "
       "finish, and try again."},
      {1117, "The patch could not be applied."},  // I/O device error
  };
  for (const auto& c : cases) {
    // The system error sits inside Error::Wrap, so the lookup has to see through the outer context
    // to reach the code.
    const Error err = Error::Wrap("place Resources/a.txt",
                                  platform::SystemError("rename", "C:\\x\\a.txt", c.code));
    // Streaming c.code names the failing case, since every case runs in the same test.
    EXPECT_EQ(UserMessage(err), c.sentence) << c.code;
  }
}

}  // namespace
}  // namespace herald::patch
