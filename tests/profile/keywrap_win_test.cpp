#include "profile/keywrap_win.h"

#include <windows.h>

#include <dpapi.h>

#include <string>

#include <gtest/gtest.h>

#include "crypto/random.h"

namespace herald::profile {
namespace {

// What CryptUnprotectData makes of `wrapped` with the given entropy, or
// nothing when it refuses.
bool unprotects(std::string_view wrapped, std::string_view entropy) {
  DATA_BLOB in{static_cast<DWORD>(wrapped.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(wrapped.data()))};
  DATA_BLOB extra{static_cast<DWORD>(entropy.size()),
                  reinterpret_cast<BYTE*>(const_cast<char*>(entropy.data()))};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, entropy.empty() ? nullptr : &extra, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return false;
  }
  LocalFree(out.pbData);
  return true;
}

TEST(DPAPIWrapper, RoundTripsAKeyUnderTheFixedEntropy) {
  DPAPIWrapper wrapper;
  const crypto::SecretString key = crypto::RandomSecret(32);
  auto wrapped = wrapper.Wrap(key);
  ASSERT_TRUE(wrapped.has_value()) << wrapped.error().Text();
  EXPECT_EQ(wrapped->find(key.View()), std::string::npos) << "the key is not kept in the clear";
  auto unwrapped = wrapper.Unwrap(*wrapped);
  ASSERT_TRUE(unwrapped.has_value()) << unwrapped.error().Text();
  EXPECT_EQ(*unwrapped, key);

  EXPECT_TRUE(unprotects(*wrapped, kDPAPIEntropy));
  EXPECT_FALSE(unprotects(*wrapped, "")) << "the entropy is part of the protection";
  EXPECT_FALSE(unprotects(*wrapped, "another entropy text of 35 bytes!!"));
}

TEST(DPAPIWrapper, RefusesBytesItDidNotMake) {
  DPAPIWrapper wrapper;
  auto refused = wrapper.Unwrap("not a protected blob");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().Text().starts_with("dpapi unprotect: ")) << refused.error().Text();
}

}  // namespace
}  // namespace herald::profile
