/*
 * Checks signing::Required against addresses. By the table, https is always required, and so are
 * other remote schemes and hosts. Plain http is exempt only for loopback hosts: 127.x, [::1] and
 * localhost, in any letter case and with surrounding white space. File addresses, local paths, the
 * empty string and an address that does not parse are exempt too.
 */
#include <gtest/gtest.h>

#include "signing/signing.h"

namespace herald::signing {
namespace {

TEST(Required, ByAddress) {
  // One row per address, with whether a signature is required for it.
  struct Case {
    const char* address;
    bool required;
  } cases[] = {
      {"https://patch.example.org/live/manifest.json", true},
      {"HTTPS://127.0.0.1/manifest.json", true},  // https is always signed, even locally
      {"http://127.0.0.1:8080/manifest.json", false},
      {"http://127.9.8.7/m.json", false},
      {"http://[::1]/m.json", false},
      {"http://[::1]:9000/m.json", false},
      {"http://LOCALHOST/m.json", false},
      {"  http://localhost:8080/m.json \n", false},
      {"HTTP://localhost/m.json", false},
      {"http://192.168.1.10/m.json", true},
      {"http://localhost.example.org/m.json", true},
      {"http://127.0.0.1.example.org/m.json", true},
      {"http:no-host", true},
      {"file:///C:/patch/manifest.json", false},
      {"FILE:///srv/manifest.json", false},
      {"C:\\patch\\manifest.json", false},
      {"c:/patch/manifest.json", false},
      {"/srv/patch/manifest.json", false},
      {"manifest.json", false},
      {"", false},
      {"http://[::1/m.json", false},  // does not parse
      {"ftp://127.0.0.1/manifest.json", true},
      {"ftp://files.example.org/manifest.json", true},
  };
  // The address itself is the failure message, so a mismatch shows which input was judged wrongly.
  for (const auto& c : cases) EXPECT_EQ(Required(c.address), c.required) << c.address;
}

}  // namespace
}  // namespace herald::signing
