/*
 * Tests Parse, Get, Set and the number parsers of the ini module. Parse keeps every input byte, so
 * Bytes returns them unchanged until a Set, and it refuses UTF-16 text and zero bytes. Get and Set
 * match sections and keys without case or surrounding spaces, and both act on the first of
 * repeated keys. Set replaces only value bytes and refuses bad values or missing sections or keys
 * without changing anything.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "base/strings.h"
#include "ini/ini.h"

namespace herald::ini {
namespace {

TEST(Parse, RefusesUTF16AndZeroBytes) {
  // The third literal is split after \0 so the next 0 is not read as part of an octal escape.
  for (std::string_view bytes :
       {std::string_view("\xFF\xFE[\0O\0", 6), std::string_view("\xFE\xFF\0[", 4),
        std::string_view("[Options]\r\nMaxFPS=6\0"
                         "0\r\n",
                         21),
        std::string_view("\xFF\xFE", 2)}) {
    auto file = Parse(bytes);
    ASSERT_FALSE(file);
    EXPECT_TRUE(Is(file.error(), ErrUnsupportedEncoding));
    EXPECT_EQ(file.error().Text(),
              "eqclient.ini is not saved as plain text. Save it again as plain text, or delete it "
              "and run the game once.");
  }
}

// Bare CR ends, an empty key, an empty header and an unclosed header must all parse and come back
// unchanged and clean.
TEST(Parse, KeepsEveryByte) {
  for (std::string_view bytes : {
           "",
           "\n",
           "no line end",
           "[Options]\r\nMaxFPS=60",
           "\xEF\xBB\xBF[Options]\r\n\r\n; comment\r\nMaxFPS = 60 \t\r\n",
           "a=1\rb=2\r\r\n",
           "  [ weird ]  \n=novalue\n[]\n[x\nkey=\n",
       }) {
    auto file = Parse(bytes);
    ASSERT_TRUE(file) << file.error().Text();
    EXPECT_EQ(file->Bytes(), bytes);
    EXPECT_FALSE(file->Dirty());
  }
}

TEST(Get, FindsKeysAsTheGameWritesThem) {
  const std::string text =
      "\xEF\xBB\xBF"
      "Loose = before any section\r\n"
      "[OPTIONS]\r\n"
      "maxfps=60\r\n"
      "  MaxBGFPS  =\t 20 \t\r\n"
      "ClipPlane=50 ; a note\r\n"
      "Empty=\r\n"
      "Blanks=   \t\r\n"
      ";ActorClipPlane=9\r\n"
      "CarriageInside=1\r2\n"
      "[ Defaults ]\n"
      "SpellParticleDensity=0.5\n"
      "[Options]\n"
      "MaxFPS=99\n"
      "Last=no line end";
  auto file = Parse(text);
  ASSERT_TRUE(file) << file.error().Text();
  // A trailing ';' comment stays in the value, and a line starting with ';' is a key named
  // ';ActorClipPlane'. A lone CR stays inside a value, and keys before the first header are found
  // under an empty section name.
  struct Case {
    const char* section;
    const char* key;
    std::optional<std::string> want;
  } cases[] = {
      {"", "loose", "before any section"},
      {"Options", "MaxFPS", "60"},
      {" options ", " MAXFPS ", "60"},
      {"Options", "MaxBGFPS", "20"},
      {"Options", "ClipPlane", "50 ; a note"},
      {"Options", "Empty", ""},
      {"Options", "Blanks", ""},
      {"Options", "ActorClipPlane", std::nullopt},
      {"Options", ";ActorClipPlane", "9"},
      {"Options", "CarriageInside", "1\r2"},
      {"Defaults", "SpellParticleDensity", "0.5"},
      {"Defaults", "MaxFPS", std::nullopt},
      {"Options", "Last", "no line end"},
      {"Missing", "MaxFPS", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "." + c.key);
    EXPECT_EQ(file->Get(c.section, c.key), c.want);
  }
  // The later [Options] header merges into the first, so MaxFPS=99 is a repeat and Get still
  // returns 60.
  EXPECT_EQ(file->Duplicates(), std::vector<std::string>{"options.maxfps"});
}

TEST(Set, ReplacesOnlyTheValueBytes) {
  // Spaces and tabs around the old value stay, but a trailing ';' comment is replaced with the
  // value.
  struct Case {
    std::string line;
    std::string value;
    std::string want;
  } cases[] = {
      {"MaxFPS=60\r\n", "120", "MaxFPS=120\r\n"},
      {"  maxfps  =\t 60 \t\r\n", "7", "  maxfps  =\t 7 \t\r\n"},
      {"MaxFPS=\n", "30", "MaxFPS=30\n"},
      {"MaxFPS =  \n", "30", "MaxFPS =  30\n"},
      {"MaxFPS=60 ; cap\r\n", "45", "MaxFPS=45\r\n"},
      {"MaxFPS=60\n", "", "MaxFPS=\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string head = "\xEF\xBB\xBF[Options]\r\n";
    const std::string tail = "Other=1\r\n";
    auto file = Parse(head + c.line + tail);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Set("options", "MAXFPS", c.value));
    EXPECT_TRUE(file->Dirty());
    EXPECT_EQ(file->Bytes(), head + c.want + tail);
    EXPECT_EQ(file->Get("Options", "MaxFPS"), c.value);
    // Reparsing the written bytes must give back the same value.
    auto again = Parse(file->Bytes());
    EXPECT_EQ(again->Get("Options", "MaxFPS"), c.value);
  }
}

TEST(Set, RefusesWithoutTouchingTheFile) {
  const std::string text = "[Options]\nMaxFPS=60\n[Empty]\n[Defaults]\nMaxFPS=1\n";
  // A bad value is reported before a missing section, as the Missing with "1\n" case shows; an
  // empty section reports a missing key.
  struct Case {
    const char* section;
    const char* key;
    std::string value;
    const Sentinel& want;
  } cases[] = {
      {"Options", "MaxFPS", "6\n0", ErrInvalidValue},
      {"Options", "MaxFPS", "60\r", ErrInvalidValue},
      {"Options", "MaxFPS", std::string("6\0", 2), ErrInvalidValue},
      {"Missing", "MaxFPS", "1", ErrSectionMissing},
      {"Missing", "MaxFPS", "1\n", ErrInvalidValue},
      {"Empty", "MaxFPS", "1", ErrKeyMissing},
      {"Options", "MaxBGFPS", "1", ErrKeyMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "." + c.key + " = " + Quote(c.value));
    auto file = Parse(text);
    auto st = file->Set(c.section, c.key, c.value);
    ASSERT_FALSE(st);
    EXPECT_TRUE(Is(st.error(), c.want)) << st.error().Text();
    EXPECT_FALSE(file->Dirty());
    EXPECT_EQ(file->Bytes(), text);
  }
}

TEST(Set, EditsOnlyTheFirstOfRepeatedKeys) {
  auto file = Parse("[Options]\nMaxFPS=60\n[options]\nmaxfps=80\nMAXFPS=90\n");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Duplicates(), (std::vector<std::string>{"options.maxfps", "options.maxfps"}));
  ASSERT_TRUE(file->Set("Options", "MaxFPS", "144"));
  EXPECT_EQ(file->Bytes(), "[Options]\nMaxFPS=144\n[options]\nmaxfps=80\nMAXFPS=90\n");
}

TEST(Numbers, ParseAfterTrimming) {
  EXPECT_EQ(ParseInt(" 60\t").value(), 60);
  EXPECT_EQ(ParseInt("+7").value(), 7);
  EXPECT_EQ(ParseInt("-7").value(), -7);
  // Trailing text, decimals, hex, a doubled sign and a number beyond the integer range are
  // refused.
  for (std::string_view bad : {"", " ", "60 ; cap", "6.0", "0x10", "+-1", "99999999999999999999"}) {
    EXPECT_FALSE(ParseInt(bad)) << Quote(bad);
  }
  EXPECT_EQ(ParseFloat(" 0.25 ").value(), 0.25);
  EXPECT_EQ(ParseFloat("1").value(), 1.0);
  EXPECT_EQ(ParseFloat("+.5").value(), 0.5);
  // nan and inf parse here, and refusing them is left to callers such as SettingsFromFile.
  EXPECT_TRUE(std::isnan(ParseFloat("nan").value()));
  EXPECT_TRUE(std::isinf(ParseFloat("inf").value()));
  // 1e999 overflows a double and is refused rather than read as infinity.
  for (std::string_view bad : {"", "0.5 ; dense", "half", "1e999"}) {
    EXPECT_FALSE(ParseFloat(bad)) << Quote(bad);
  }
}

}  // namespace
}  // namespace herald::ini
