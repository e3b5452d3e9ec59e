/*
 * Answers whether a code point lies in a fixed, sorted table of inclusive ranges by binary search
 * over the range starts.
 */
#include "textsafe/format_chars.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace herald::textsafe {
namespace {

// An inclusive range, so a single code point is stored with first equal to last.
struct Range {
  char32_t first;
  char32_t last;
};

// Every Cf range of Unicode 16.0 (DerivedGeneralCategory.txt), sorted.
constexpr std::array<Range, 21> kFormatRanges{{
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
}};

}  // namespace

// upper_bound finds the first range starting above r, so only the range before it can hold r.
// Example: r = 0x200D stops at {0x202A, 0x202E}, the candidate is {0x200B, 0x200F}, and 0x200D <=
// 0x200F gives true.
bool IsFormatRune(char32_t r) {
  auto it =
      std::upper_bound(kFormatRanges.begin(), kFormatRanges.end(), r,
                       [](char32_t value, const Range& range) { return value < range.first; });
  // r below the first start has no candidate, and r in a gap (0x2010) is above its candidate's
  // last.
  return it != kFormatRanges.begin() && r <= std::prev(it)->last;
}

}  // namespace herald::textsafe
