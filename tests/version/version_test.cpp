#include "version/version.h"

#include <gtest/gtest.h>

namespace herald::version {
namespace {

TEST(Parse, Accepts) {
  struct Case {
    const char* text;
    std::uint64_t major, minor, patch;
    const char* prerelease;
  } cases[] = {
      {"v1.2.4", 1, 2, 4, ""},
      {"V1.2.4", 1, 2, 4, ""},
      {"1.3.0-rc.1", 1, 3, 0, "rc.1"},
      {"  1.2.3\n", 1, 2, 3, ""},
      {"1.2.3-beta-2.x", 1, 2, 3, "beta-2.x"},
      {"01.002.+3", 1, 2, 3, ""},
      {"18446744073709551615.0.0", UINT64_MAX, 0, 0, ""},
  };
  for (const auto& c : cases) {
    auto v = Parse(c.text);
    ASSERT_TRUE(v.has_value()) << c.text << ": " << v.error().Text();
    EXPECT_EQ(v->major, c.major) << c.text;
    EXPECT_EQ(v->minor, c.minor) << c.text;
    EXPECT_EQ(v->patch, c.patch) << c.text;
    EXPECT_EQ(v->prerelease, c.prerelease) << c.text;
  }
}

TEST(Parse, RejectsWithExactMessages) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "version: empty"},
      {" \t\n", "version: empty"},
      {"1.2", R"(version: invalid format "1.2")"},
      {"1.2.3.4", R"(version: invalid format "1.2.3.4")"},
      {"v", R"(version: invalid format "v")"},
      {"vv1.2.3", R"(version: invalid major in "vv1.2.3")"},
      {"x.2.3", R"(version: invalid major in "x.2.3")"},
      {"1..3", R"(version: invalid minor in "1..3")"},
      {"1.2.x", R"(version: invalid patch in "1.2.x")"},
      {"1.2.3+build", R"(version: invalid patch in "1.2.3+build")"},
      {"1.2.++3", R"(version: invalid patch in "1.2.++3")"},
      {" 1.2.x\t", R"(version: invalid patch in " 1.2.x\t")"},  // the untrimmed text, escaped
      {"18446744073709551616.0.0", R"(version: invalid major in "18446744073709551616.0.0")"},
  };
  for (const auto& c : cases) {
    auto v = Parse(c.text);
    ASSERT_FALSE(v.has_value()) << c.text;
    EXPECT_EQ(v.error().Text(), c.message);
  }
}

TEST(Compare, Orders) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"1.2.10", "1.2.9", 1},
      {"1.3.0-rc.1", "1.3.0", -1},
      {"1.3.0-alpha", "1.3.0-alpha.1", -1},
      {"1.3.0-alpha.1", "1.3.0-alpha.beta", -1},
      {"1.3.0-beta.2", "1.3.0-beta.11", -1},
      {"v1.2.4", "1.2.4", 0},
      {"2.0.0", "1.99.99", 1},
      {"1.10.0", "1.9.0", 1},
      {"1.0.0-rc.1", "1.0.0-rc.01", 0},  // numeric identifiers compare as numbers
      {"1.0.0-beta", "1.0.0-alpha", 1},  // words compare byte-wise
      {"1.0.0-Beta", "1.0.0-beta", -1},
      {"1.0.0-rc.1.x", "1.0.0-rc.1.x", 0},
      {"0.0.1-1", "0.0.1-a", -1},  // a number orders before a word
  };
  for (const auto& c : cases) {
    auto a = Parse(c.a);
    auto b = Parse(c.b);
    ASSERT_TRUE(a.has_value() && b.has_value()) << c.a << " " << c.b;
    EXPECT_EQ(Compare(*a, *b), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(Compare(*b, *a), -c.want) << c.b << " vs " << c.a;
  }
}

TEST(IsDev, TrimmedExactMatch) {
  EXPECT_TRUE(IsDev("dev"));
  EXPECT_TRUE(IsDev(" dev\n"));
  EXPECT_FALSE(IsDev("Dev"));
  EXPECT_FALSE(IsDev("dev1"));
  EXPECT_FALSE(IsDev(""));
  EXPECT_FALSE(IsDev("v1.2.4"));
}

}  // namespace
}  // namespace herald::version
