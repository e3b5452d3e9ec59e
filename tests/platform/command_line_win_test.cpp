/*
 * Checks that EscapeCommandLineArgument quotes an argument only when it is empty or holds a space,
 * tab or quote, and doubles backslashes only where they come before a quote.
 */
#include "platform/command_line_win.h"

#include <gtest/gtest.h>

namespace herald::platform {
namespace {

TEST(CommandLineTest, EscapesOnlyWhatNeedsQuotes) {
  const struct {
    std::wstring arg;
    std::wstring want;
  } cases[] = {
      {L"patchme", L"patchme"},
      {L"C:\\Games\\eqgame.exe", L"C:\\Games\\eqgame.exe"},
      {L"", L"\"\""},
      {L"C:\\Program Files\\eqgame.exe", L"\"C:\\Program Files\\eqgame.exe\""},
      {L"tab\there", L"\"tab\there\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"C:\\dir with space\\", L"\"C:\\dir with space\\\\\""},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeCommandLineArgument(c.arg), c.want);
}

}  // namespace
}  // namespace herald::platform
