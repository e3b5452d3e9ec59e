/*
 * Checks the error type. Identity comes from Sentinel objects rather than from text, and it
 * survives wrapping with a prefix or grouping several causes. Typed details and system error codes
 * are found by searching through the causes. The Result macros return the first error unchanged;
 * otherwise they bind the value or drop it.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include "base/result.h"

namespace herald {
namespace {

const Sentinel ErrFirst{"first: broken"};
const Sentinel ErrSecond{"second: broken"};

struct Detail {
  int code;
};

TEST(Error, SentinelIdentitySurvivesWrapping) {
  Error plain("first: broken");
  EXPECT_FALSE(Is(plain, ErrFirst)) << "same text must not mean same identity";

  Error wrapped = Error::Wrap("loading", ErrFirst);
  EXPECT_EQ(wrapped.Text(), "loading: first: broken");
  EXPECT_TRUE(Is(wrapped, ErrFirst));
  EXPECT_FALSE(Is(wrapped, ErrSecond));

  // Wrapping takes the full text as given and keeps each listed cause, whether it is a sentinel or
  // an Error made from one.
  Error both = Error::Wrapping("first: broken: second: broken", {ErrFirst, Error(ErrSecond)});
  EXPECT_TRUE(Is(both, ErrFirst));
  EXPECT_TRUE(Is(both, ErrSecond));
}

TEST(Error, TypedDetailAndSystemCodeAreFoundThroughCauses) {
  Error inner = Error("bad").WithDetail(Detail{7});
  Error sys = Error::System("open x: denied", std::make_error_code(std::errc::permission_denied));
  Error outer = Error::Wrapping("outer", {Error::Wrap("mid", inner), sys});
  ASSERT_NE(As<Detail>(outer), nullptr);
  EXPECT_EQ(As<Detail>(outer)->code, 7);
  // Asking for a type that no cause carries gives nullptr.
  EXPECT_EQ(As<int>(outer), nullptr);
  ASSERT_TRUE(outer.SysCode().has_value());
  EXPECT_EQ(*outer.SysCode(), std::make_error_code(std::errc::permission_denied));
}

Result<int> half(int v) {
  if (v % 2 != 0) return Error("odd");
  return v / 2;
}

Result<int> quarter(int v) {
  HERALD_ASSIGN_OR_RETURN(int h, half(v));
  // quarter(6) fails at this step: half(6) is 3, and half(3) finds an odd number.
  HERALD_ASSIGN_OR_RETURN(int q, half(h));
  return q;
}

Status checkEven(int v) {
  // The value is dropped; only a failure returns early.
  HERALD_TRY(half(v));
  return Ok();
}

TEST(Result, PropagationMacros) {
  EXPECT_EQ(*quarter(8), 2);
  EXPECT_EQ(quarter(6).error().Text(), "odd");
  EXPECT_TRUE(checkEven(4).has_value());
  EXPECT_EQ(checkEven(3).error().Text(), "odd");
}

}  // namespace
}  // namespace herald
