/*
 * Checks that UserMessage maps POSIX errno values onto player sentences. ETXTBSY and EBUSY give
 * the in-use sentence, ENOSPC and EDQUOT the disk-full one, and EACCES, EPERM and EROFS the
 * access-denied one. Any other code, such as EIO, falls to the generic sentence.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "patch/patch.h"
#include "platform/syserror.h"

namespace herald::patch {
namespace {

TEST(UserMessage, RecognisesPosixErrorCodes) {
  struct Case {
    int code;
    const char* sentence;
  } cases[] = {
      {ETXTBSY,
       "A game file is in use by another program (EverQuest, an antivirus scan, or a sync tool). "
       "Close it and try again."},
      {EBUSY,
       "A game file is in use by another program (EverQuest, an antivirus scan, or a sync tool). "
       "Close it and try again."},
      {ENOSPC, "The disk is full. Free some space and try again."},
      {EDQUOT, "The disk is full. Free some space and try again."},
      {EACCES,
       "Windows denied access to a game file. Close EverQuest, wait for any antivirus scan to "
       "finish, and try again."},
      {EPERM,
       "Windows denied access to a game file. Close EverQuest, wait for any antivirus scan to "
       "finish, and try again."},
      {EROFS,
       "Windows denied access to a game file. Close EverQuest, wait for any antivirus scan to "
       "finish, and try again."},
      {EIO, "The patch could not be applied."},
  };
  for (const auto& c : cases) {
    // The SystemError sits under a Wrap, so the code must be found down the error chain, not only
    // at its top.
    const Error err =
        Error::Wrap("place Resources/a.txt", platform::SystemError("rename", "/x/a.txt", c.code));
    EXPECT_EQ(UserMessage(err), c.sentence) << c.code;
  }
}

}  // namespace
}  // namespace herald::patch
