/*
 * Checks ValidateHost on host strings of the form name:port or [address]:port. Each refusal is
 * matched either by sentinel (ErrInvalidHost or ErrMissingPort, whose text must be the sentinel's
 * own) or as an ErrWrongPort that carries the port as written. The wrong-port table also pins the
 * order of checks.
 */
#include <gtest/gtest.h>

#include "eqhost/eqhost.h"

namespace herald::eqhost {
namespace {

TEST(ValidateHost, Accepts) {
  // Brackets accept both IPv6 literals and plain names, and a hyphenated punycode label passes;
  // every accepted case uses port 5999.
  for (const char* host :
       {"login.example.org:5999", "login:5999", "10.0.0.5:5999", "[::1]:5999", "[2001:db8::7]:5999",
        "[login.example.org]:5999", "xn--bcher-kva.example:5999"}) {
    auto st = ValidateHost(host);
    // The streamed message is evaluated only when the expectation fails, so error() is read only
    // when st holds an error.
    EXPECT_TRUE(st.has_value()) << host << ": " << st.error().Text();
  }
}

TEST(ValidateHost, RefusesWithSentinel) {
  // Shape faults map to ErrMissingPort: no port, unbalanced or misplaced brackets, or an
  // unbracketed IPv6 literal. Bad characters, whitespace, line breaks, schemes, paths, a zone
  // suffix, a trailing dot and port text such as 05999, +5999 or -1 map to ErrInvalidHost.
  struct Case {
    const char* host;
    const Sentinel* want;
  } cases[] = {
      {"", &ErrInvalidHost},
      {"login.example.org", &ErrMissingPort},
      {"login.example.org:", &ErrMissingPort},
      {"::1:5999", &ErrMissingPort},  // IPv6 needs brackets
      {"2001:db8::7:5999", &ErrMissingPort},
      {"[::1]", &ErrMissingPort},
      {"[::1:5999", &ErrMissingPort},
      {"[::1]x:5999", &ErrMissingPort},
      {"a]:5999", &ErrMissingPort},
      {"a[b:5999", &ErrMissingPort},
      {":5999", &ErrInvalidHost},
      {"[]:5999", &ErrInvalidHost},
      {"login.example.org.:5999", &ErrInvalidHost},
      {"[fe80::1%eth0]:5999", &ErrInvalidHost},
      {" login.example.org:5999", &ErrInvalidHost},
      {"login.example.org:5999 ", &ErrInvalidHost},
      {"login.example.org:5999\n", &ErrInvalidHost},
      {"login example.org:5999", &ErrInvalidHost},
      {"login\t.org:5999", &ErrInvalidHost},
      {"login.org:5999\r\nHost=evil:5999", &ErrInvalidHost},
      {"login\x01.org:5999", &ErrInvalidHost},
      {"login://example.org:5999", &ErrInvalidHost},
      {"tcp://login.example.org:5999", &ErrInvalidHost},
      {"login.example.org/x:5999", &ErrInvalidHost},
      {"login\\example:5999", &ErrInvalidHost},
      {"login.example.org:05999", &ErrInvalidHost},
      {"login.example.org:59a9", &ErrInvalidHost},
      {"login.example.org:+5999", &ErrInvalidHost},
      {"login.example.org:-1", &ErrInvalidHost},
  };
  for (const auto& c : cases) {
    auto st = ValidateHost(c.host);
    ASSERT_FALSE(st.has_value()) << c.host;
    EXPECT_TRUE(Is(st.error(), *c.want)) << c.host << ": " << st.error().Text();
    EXPECT_EQ(st.error().Text(), c.want->text) << c.host;
    // None of these may come back as ErrWrongPort, not even the malformed port texts.
    EXPECT_EQ(As<ErrWrongPort>(st.error()), nullptr) << c.host;
  }
}

TEST(ValidateHost, WrongPortNamesThePort) {
  struct Case {
    const char* host;
    const char* port;
    const char* text;
  } cases[] = {
      {"login.example.org:5998", "5998",
       "login host port 5998 is the Titanium port; RoF2 requires 5999"},
      {"[::1]:5998", "5998", "login host port 5998 is the Titanium port; RoF2 requires 5999"},
      {"login.example.org:7000", "7000", "login host port 7000 is not allowed; RoF2 requires 5999"},
      {"10.0.0.1:0", "0", "login host port 0 is not allowed; RoF2 requires 5999"},
      // The port is checked before the host, so a bad host with a wrong port names the port.
      {"bad.:7000", "7000", "login host port 7000 is not allowed; RoF2 requires 5999"},
  };
  for (const auto& c : cases) {
    auto st = ValidateHost(c.host);
    ASSERT_FALSE(st.has_value()) << c.host;
    const ErrWrongPort* wrong = As<ErrWrongPort>(st.error());
    ASSERT_NE(wrong, nullptr) << c.host;
    EXPECT_EQ(wrong->Port, c.port);
    EXPECT_EQ(st.error().Text(), c.text);
    EXPECT_EQ(wrong->Text(), c.text);
    // A wrong port is its own error and does not also match ErrInvalidHost.
    EXPECT_FALSE(Is(st.error(), ErrInvalidHost));
  }
}

}  // namespace
}  // namespace herald::eqhost
