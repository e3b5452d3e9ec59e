#include "base/json_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace herald {
namespace {

TEST(ParseJSON, AcceptsAndRefuses) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {R"({"a":[1,{"b":"[[[["}]})", true},  // brackets inside strings do not count
      {bom + R"({"a":1})", true},
      {bom + bom + R"({"a":1})", false},
      {R"({"a":1} x)", false},
      {"", false},
      {std::string(64, '[') + std::string(64, ']'), true},
      {std::string(65, '[') + std::string(65, ']'), false},
      {R"({"s":"\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})",
       true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseJSON(c.text).has_value(), c.ok) << c.text.substr(0, 80);
  }
}

// A document nested far beyond the stack's reach is refused without being
// parsed into a tree.
TEST(ParseJSON, RefusesDeepNestingWithoutRecursion) {
  const std::string deep =
      R"({"args":)" + std::string(500000, '[') + std::string(500000, ']') + "}";
  auto doc = ParseJSON(deep);
  ASSERT_FALSE(doc.has_value());
  EXPECT_EQ(doc.error().Text(), "invalid JSON: nested deeper than 64 levels");
}

// A request the parser refuses is never quoted back: the text it read last
// may be a password sent to the bridge.
TEST(ParseJSON, ARefusalNeverQuotesTheInput) {
  const std::string secret = "MySecretPassw0rd";
  const std::string start = R"({"method":"AddProfile","args":["Main","warrior",")" + secret;
  const std::vector<std::string> requests = {
      start + R"(\ud800"]})",  // a lone surrogate
      start + R"(\q"]})",      // an unknown escape
      start,                   // cut short
      start + "\x01\"]}",      // a raw control character
  };
  for (const std::string& request : requests) {
    auto parsed = ParseJSON(request);
    ASSERT_FALSE(parsed.has_value()) << request;
    EXPECT_EQ(parsed.error().Text().find(secret), std::string::npos) << parsed.error().Text();
    EXPECT_FALSE(parsed.error().Text().empty());
  }
}

}  // namespace
}  // namespace herald
