#include <gtest/gtest.h>

#include <string>

#include "base/utf8.h"
#include "textsafe/textsafe.h"

namespace herald::textsafe {
namespace {

std::string utf8Of(std::u32string_view runes) {
  std::string out;
  for (char32_t r : runes) utf8::Append(out, r);
  return out;
}

TEST(IsUnsafeRune, Categories) {
  struct Case {
    char32_t rune;
    bool unsafe;
  } cases[] = {
      {U'\n', false},  {U'\t', false},  {U'a', false},    {U' ', false},    {0xFFFD, false},
      {0x00E9, false}, {0x4E2D, false}, {0x1F600, false}, {0x2027, false},  {0x2070, false},
      {0x0000, true},  {0x0007, true},  {U'\r', true},    {0x001F, true},   {0x007F, true},
      {0x0085, true},  {0x009F, true},  {0x00AD, true},   {0x0600, true},   {0x0605, true},
      {0x061C, true},  {0x06DD, true},  {0x070F, true},   {0x0890, true},   {0x08E2, true},
      {0x180E, true},  {0x200B, true},  {0x200F, true},   {0x2028, true},   {0x2029, true},
      {0x202A, true},  {0x202E, true},  {0x2060, true},   {0x2064, true},   {0x2066, true},
      {0x206F, true},  {0xFEFF, true},  {0xFFF9, true},   {0xFFFB, true},   {0x110BD, true},
      {0x1343F, true}, {0x1BCA3, true}, {0x1D173, true},  {0xE0001, true},  {0xE0020, true},
      {0xE007F, true}, {0x00A0, false}, {0x0606, false},  {0xE0080, false}, {0xFFFC, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsUnsafeRune(c.rune), c.unsafe) << std::hex << "U+" << unsigned(c.rune);
  }
}

TEST(Sanitize, DropsUnsafeThenCaps) {
  struct Case {
    std::string in;
    int limit;
    std::string want;
  } cases[] = {
      {utf8Of(U"a\u200Bb\u0007c"), 2, "ab"},
      {utf8Of(U"a\u200Bb\u0007c"), 3, "abc"},
      {"line1\n\tline2\r\n", 0, "line1\n\tline2\n"},
      {"line1\n\tline2", -5, "line1\n\tline2"},
      {utf8Of(U"\u202Eevil\uFEFF"), 0, "evil"},
      {utf8Of(U"h\u00E9llo w\u00F6rld"), 4, utf8Of(U"h\u00E9ll")},  // counts characters, not bytes
      {utf8Of(U"\U0001F600\U0001F600\U0001F600"), 2, utf8Of(U"\U0001F600\U0001F600")},
      {"", 3, ""},
      {utf8Of(U"\u200B\u200C\u200D"), 1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sanitize(c.in, c.limit), c.want) << c.in << " limit " << c.limit;
  }
}

TEST(Sanitize, MalformedBytesBecomeReplacementCharacter) {
  const std::string replacement = utf8Of(U"\uFFFD");
  EXPECT_EQ(Sanitize("a\xFF"
                     "b",
                     0),
            "a" + replacement + "b");
  EXPECT_EQ(Sanitize("\xC3", 0), replacement);  // a truncated two-byte sequence
  EXPECT_EQ(Sanitize("\xE2\x80\xAE", 0), "");   // a well-formed U+202E is dropped
  EXPECT_EQ(Sanitize("\xFF\xFF\xFF", 2), replacement + replacement);
}

TEST(SanitizeMarkdown, KeepsStructureAndDropsHiddenCharacters) {
  const std::string in = utf8Of(U"# Title\u202E\n\n- item\u00AD one\n\tcode\u2028line\uFEFF");
  EXPECT_EQ(SanitizeMarkdown(in), "# Title\n\n- item one\n\tcodeline");
  const std::string longText(10000, 'x');
  EXPECT_EQ(SanitizeMarkdown(longText), longText);
}

}  // namespace
}  // namespace herald::textsafe
