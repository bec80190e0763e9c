#pragma once

// Reading and writing the service's JSON text.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace mirelo::api {

inline constexpr int kMaxJsonDepth = 128;

// Whether arrays and objects in `text` nest deeper than `limit` (strings are
// skipped, so brackets inside them do not count).
bool json_nesting_exceeds(std::string_view text, int limit);

// One JSON value with white space around it allowed; an empty text, invalid
// JSON, trailing text or nesting deeper than the limit all read as null.
nlohmann::json parse_json_or_null(std::string_view text);

// Compact JSON text (no white space); invalid UTF-8 in strings is replaced.
std::string compact_json(const nlohmann::json& value);

}  // namespace mirelo::api
