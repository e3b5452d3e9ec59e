// `herald-publish serve` refuses what it cannot serve before it listens.
#include <gtest/gtest.h>

#include <sstream>

#include "base/strings.h"
#include "publish/commands.h"
#include "support/temp_dir.h"

namespace herald::publish {
namespace {

TEST(ServeCommand, RefusesAMissingFolderAFileAndABadPort) {
  herald::testing::TempDir dir;
  const std::string file = PathText(dir.Write("release.json", "{}"));
  const std::string missing = PathText(dir / "absent");
  struct Case {
    Arguments args;
    std::string error;
  } cases[] = {
      {{.operands = {missing}}, missing + " does not exist"},
      {{.operands = {file}}, file + " is not a folder"},
      {{.operands = {PathText(dir.Path())}, .options = {{"port", "70000"}}},
       "invalid port \"70000\" (0-65535)"},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    CommandIO io{.out = out, .err = err};
    auto status = RunServe(c.args, io);
    ASSERT_FALSE(status) << c.error;
    EXPECT_EQ(status.error().Text(), c.error);
    EXPECT_EQ(out.str(), "") << "nothing is served";
  }
}

}  // namespace
}  // namespace herald::publish
