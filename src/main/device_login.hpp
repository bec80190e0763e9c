#pragma once

// Device-code sign-in: the service hands out a code, the user approves this
// terminal in the browser, and the client polls until it is approved, the
// code expires or the user presses Ctrl+C.

#include <chrono>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/error.hpp"

namespace mirelo {

inline constexpr std::size_t kDeviceNameLimit = 80;

// Signs in against the normalised `origin`, saves the session and prints the
// two success lines.
Status login_with_device_code(std::string_view origin, std::string_view device_name, bool no_browser);

// The device reply's `expires_in` capped at 600 seconds (600 when missing or
// not a non-negative integer), and its `interval` kept within 3..30 seconds
// (3 when missing or not a non-negative integer).
std::chrono::seconds sign_in_expiry(const nlohmann::json& device_reply);
std::chrono::seconds sign_in_interval(const nlohmann::json& device_reply);

}  // namespace mirelo
