#include "loopback/http_message.h"

#include <gtest/gtest.h>

#include <string>

namespace herald::loopback {
namespace {

// Header values lose only the spaces and tabs HTTP allows around them; a
// second Host field is refused, whatever its letter case.
TEST(ParseRequestHead, ReadsFieldsAsHttpDefinesThem) {
  struct Case {
    const char* name;
    std::string head;
    std::string wantValue;  // of field X; empty: the head is refused
  } cases[] = {
      {"spaces and tabs around", "GET / HTTP/1.1\r\nHost: h\r\nX: \t v w \t\r\n\r\n", "v w"},
      {"a no-break space is part of the value",
       "GET / HTTP/1.1\r\nHost: h\r\nX: \xC2\xA0v\xC2\xA0\r\n\r\n", "\xC2\xA0v\xC2\xA0"},
      {"two Host fields", "GET / HTTP/1.1\r\nHost: h\r\nX: v\r\nHost: h\r\n\r\n", ""},
      {"two Host fields in other cases", "GET / HTTP/1.1\r\nhost: h\r\nX: v\r\nHOST: e\r\n\r\n",
       ""},
  };
  for (const Case& c : cases) {
    auto req = ParseRequestHead(c.head);
    if (c.wantValue.empty()) {
      EXPECT_FALSE(req) << c.name;
      continue;
    }
    ASSERT_TRUE(req) << c.name << ": " << req.error().Text();
    EXPECT_EQ(req->Header("X"), c.wantValue) << c.name;
  }
}

}  // namespace
}  // namespace herald::loopback
