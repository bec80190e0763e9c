/*
 * Guards JSON reading and writing: parse_json_or_null counts bracket depth before handing text to
 * nlohmann, so over-nested text reads as null without being parsed, and a parse error gives null
 * instead of an exception.
 */
#include "api/json_text.hpp"

namespace mirelo::api {

bool json_nesting_exceeds(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so \" stays inside the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

nlohmann::json parse_json_or_null(std::string_view text) {
  if (json_nesting_exceeds(text, kMaxJsonDepth)) return nullptr;
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return nullptr;
  return value;
}

std::string compact_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace mirelo::api
