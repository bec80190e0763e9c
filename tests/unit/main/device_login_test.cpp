/*
 * Tests how the device sign-in reply's `expires_in` and `interval` fields become durations,
 * including fallbacks when a field is out of range, missing or of the wrong JSON type.
 */
#include "main/device_login.hpp"

#include <gtest/gtest.h>

namespace mirelo {
namespace {

TEST(DeviceLogin, ExpiryAndIntervalRules) {
  using nlohmann::json;
  // Expiry is capped at 600 and keeps 0. A negative, fractional, string or missing value gives
  // 600. Interval is clamped into 3..30, and a non-integer or missing value gives 3.
  const std::tuple<json, int, int> cases[] = {
      {json::parse(R"({"expires_in":900,"interval":1})"), 600, 3},
      {json::parse(R"({"expires_in":120,"interval":45})"), 120, 30},
      {json::parse(R"({"expires_in":0,"interval":7})"), 0, 7},
      {json::parse(R"({"expires_in":-5,"interval":-1})"), 600, 3},
      {json::parse(R"({"expires_in":1.5,"interval":4.0})"), 600, 3},
      {json::parse(R"({"expires_in":"60","interval":"5"})"), 600, 3},
      {json::parse(R"({})"), 600, 3},
      {json::parse(R"([1])"), 600, 3},
  };
  for (const auto& [reply, expiry, interval] : cases) {
    EXPECT_EQ(sign_in_expiry(reply).count(), expiry) << reply;
    EXPECT_EQ(sign_in_interval(reply).count(), interval) << reply;
  }
}

}  // namespace
}  // namespace mirelo
