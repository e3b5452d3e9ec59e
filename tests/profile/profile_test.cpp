#include "profile/profile.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace herald::profile {
namespace {

Profile sample() {
  Profile p;
  p.ID = "0123456789abcdef0123456789abcdef";
  p.Label = "Main \"tank\"";
  p.Account = "gorak";
  p.Password = "hunter2-\xE2\x9C\x93-secret";
  p.ServerSelect = "Carvossa\t1";
  return p;
}

TEST(ProfileRendering, EveryRenderingMasksThePassword) {
  const Profile p = sample();
  const std::string masked =
      R"(Profile{ID:"0123456789abcdef0123456789abcdef" Label:"Main \"tank\"" )"
      R"(Account:"gorak" Password:*** ServerSelect:"Carvossa\t1"})";
  EXPECT_EQ(p.String(), masked);

  std::ostringstream stream;
  stream << p;
  EXPECT_EQ(stream.str(), masked);

  EXPECT_EQ(fmt::format("{}", p), masked);
  EXPECT_EQ(fmt::format("{:s}", p), masked);
  ASSERT_LT(masked.size(), 150u);
  EXPECT_EQ(fmt::format("{:>150}", p), std::string(150 - masked.size(), ' ') + masked);
  EXPECT_EQ(fmt::format("{:*<150}", p), masked + std::string(150 - masked.size(), '*'));
  EXPECT_EQ(fmt::format("{:.9}", p), "Profile{I");
  EXPECT_EQ(fmt::format("[{}]", p), "[" + masked + "]");
  for (const std::string& text : {p.String(), stream.str(), fmt::format("{:>200}", p)}) {
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  }

  Profile none = p;
  none.Password = "";
  EXPECT_EQ(none.String(), masked) << "an empty password is rendered the same way";
}

TEST(ProfileView, CarriesEverythingButThePassword) {
  Profile p = sample();
  const ProfileView view = p.View();
  EXPECT_EQ(view.ID, p.ID);
  EXPECT_EQ(view.Label, p.Label);
  EXPECT_EQ(view.Account, p.Account);
  EXPECT_EQ(view.ServerSelect, p.ServerSelect);
  EXPECT_TRUE(view.HasPassword);
  EXPECT_EQ(ToJSON(view).dump(),
            R"({"id":"0123456789abcdef0123456789abcdef","label":"Main \"tank\"",)"
            R"("account":"gorak","serverSelect":"Carvossa\t1","hasPassword":true})");
  p.Password = "";
  EXPECT_FALSE(p.View().HasPassword);
}

TEST(Profiles, FindUpsertRemoveKeepOrderAndActOnTheFirstMatch) {
  auto make = [](std::string id, std::string label) {
    Profile p;
    p.ID = std::move(id);
    p.Label = std::move(label);
    return p;
  };
  Profiles doc;
  doc.Upsert(make("a", "first"));
  doc.Upsert(make("b", "second"));
  doc.List.push_back(make("a", "duplicate"));  // only a damaged store has this
  doc.Upsert(make("c", "third"));
  doc.Upsert(make("a", "replaced"));

  auto labels = [&] {
    std::string out;
    for (const Profile& p : doc.List) out += p.ID + "=" + p.Label + " ";
    return out;
  };
  EXPECT_EQ(labels(), "a=replaced b=second a=duplicate c=third ");
  ASSERT_NE(doc.Find("b"), nullptr);
  EXPECT_EQ(doc.Find("b")->Label, "second");
  EXPECT_EQ(doc.Find("A"), nullptr) << "ids match exactly";
  EXPECT_EQ(std::as_const(doc).Find("zz"), nullptr);

  EXPECT_TRUE(doc.Remove("a"));
  EXPECT_EQ(labels(), "b=second a=duplicate c=third ");
  EXPECT_TRUE(doc.Remove("a"));
  EXPECT_FALSE(doc.Remove("a"));
  EXPECT_EQ(labels(), "b=second c=third ");
}

TEST(NewID, ThirtyTwoLowercaseHexDigitsEachTimeNew) {
  const std::string a = *NewID();
  const std::string b = *NewID();
  EXPECT_NE(a, b);
  for (const std::string& id : {a, b}) {
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  }
}

TEST(ValidateTextField, LengthInBytesAfterTrimmingThenControlCharacters) {
  const std::string threeByte = "\xE2\x82\xAC";  // U+20AC, 3 bytes
  std::string thirteen;
  for (int i = 0; i < 13; ++i) thirteen += threeByte;
  const std::string twentyTwoByte = [] {
    std::string s;
    for (int i = 0; i < 20; ++i) s += "\xC3\xA9";  // U+00E9, 2 bytes
    return s;
  }();
  struct Case {
    std::string value;
    std::string error;  // empty: accepted
  };
  const std::string atLeast = "Label must not be empty.";
  const std::string atMost =
      "Label must be at most 40 characters (accented letters and symbols count as 2 or 3).";
  const std::string control =
      "Label must not contain tabs, line breaks or other control characters.";
  const Case cases[] = {
      {"", atLeast},
      {" \t\n ", atLeast},
      {"\xC2\xA0\xC2\x85", atLeast},  // NBSP and NEL are white space at the ends
      {"x", ""},
      {std::string(40, 'x'), ""},
      {"  " + std::string(40, 'x') + "  ", ""},
      {std::string(41, 'x'), atMost},
      {thirteen + "x", ""},                // 40 bytes, 14 characters
      {thirteen + threeByte, atMost},      // 42 bytes, 14 characters
      {twentyTwoByte, ""},                 // 40 bytes
      {twentyTwoByte + "x", atMost},       // 41 bytes
      {std::string(41, '\t') + "ok", ""},  // trimmed before measuring
      {"a\tb", control},
      {std::string("a\0b", 3), control},
      {"a\x7F"
       "b",
       control},
      {"a\xC2\x85"
       "b",
       control},  // U+0085 inside the text
      {"a\xC2\x9F"
       "b",
       control},  // U+009F, the last C1 control
      {"a\xC2\xA0"
       "b",
       ""},  // U+00A0 is not a control character
      {"a\xC2\xA1"
       "b",
       ""},
      {"a\xFF"
       "b",
       ""},                                   // an invalid byte is not a control character
      {std::string(41, 'x') + "\t", atMost},  // length comes before control characters
  };
  for (const Case& c : cases) {
    const Status st = validateTextField("Label", c.value, 1, 40);
    if (c.error.empty()) {
      EXPECT_TRUE(st.has_value()) << ::testing::PrintToString(c.value) << ": " << st.error().Text();
    } else {
      ASSERT_FALSE(st.has_value()) << ::testing::PrintToString(c.value);
      EXPECT_EQ(st.error().Text(), c.error) << ::testing::PrintToString(c.value);
    }
  }
  EXPECT_EQ(
      validateTextField("Account", std::string(65, 'a'), 1, 64).error().Text(),
      "Account must be at most 64 characters (accented letters and symbols count as 2 or 3).");
}

TEST(ContainsControlCharacter, ChecksTheWholeTextUntrimmed) {
  EXPECT_TRUE(containsControlCharacter("Carvossa\t"));
  EXPECT_TRUE(containsControlCharacter("\nCarvossa"));
  EXPECT_FALSE(containsControlCharacter(" Carvossa \xC2\xA0"));
  EXPECT_FALSE(containsControlCharacter(""));
}

}  // namespace
}  // namespace herald::profile
