/*
 * Implements the JSON record readers. Each looks members up through member(), which returns null
 * for non-objects and missing keys, so a value of the wrong shape falls through to the empty,
 * absent or fallback result instead of throwing. conversation_title builds on event_user_id to
 * pick the other member of a two-person conversation, and collect_ids and reaction_summary build
 * on json_field_text.
 */
#include "api/records.hpp"

#include <limits>

#include "base/text.hpp"

namespace mirelo::api {

namespace {

using nlohmann::json;

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    // Lowers ASCII letters only; bytes outside A-Z, including UTF-8 sequences, stay as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

constexpr std::string_view kFallbackTitle = "Conversation";

}  // namespace

const json* member(const json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

json member_or_null(const json& value, std::string_view key) {
  const json* m = member(value, key);
  return m == nullptr ? json(nullptr) : *m;
}

bool has_set_member(const json& value, std::string_view key) {
  const json* m = member(value, key);
  // An empty string counts as unset, like null or absence; false, 0 and an empty array still count
  // as set.
  return m != nullptr && !m->is_null() && !(m->is_string() && m->get_ref<const std::string&>().empty());
}

std::optional<std::int64_t> int64_of(const json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    // Unsigned values above the int64 maximum, such as 2^63, give nothing rather than wrapping to
    // a negative number.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::string json_field_text(const json& value, std::string_view key) {
  const json* m = member(value, key);
  if (m == nullptr || m->is_null()) return {};
  if (m->is_string()) return m->get_ref<const std::string&>();
  // Non-string members are dumped compactly, with invalid UTF-8 replaced rather than throwing.
  return m->dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<std::string> event_user_id(const json& record) {
  const json* candidate = nullptr;
  if (const json* user = member(record, "user")) {
    // When user is an object its id is the only candidate: a missing id gives nothing, without
    // falling back to user_id or id.
    candidate = user->is_object() ? member(*user, "id") : user;
  } else if (const json* user_id = member(record, "user_id")) {
    candidate = user_id;
  } else {
    candidate = member(record, "id");
  }
  if (candidate == nullptr) return std::nullopt;
  if (candidate->is_number_unsigned()) return std::to_string(candidate->get<std::uint64_t>());
  if (candidate->is_number_integer()) {
    auto v = candidate->get<std::int64_t>();
    if (v < 0) return std::nullopt;
    return std::to_string(v);
  }
  if (candidate->is_string()) {
    auto trimmed = trim_white_space(candidate->get_ref<const std::string&>());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
  }
  return std::nullopt;
}

std::string conversation_title(std::string_view user_id, const json& conversation) {
  static const json kNull;
  const json* title_member = member(conversation, "title");
  std::string title = one_line_text(title_member ? *title_member : kNull);
  std::string lowered = ascii_lower(title);
  // Titles used for direct conversations, in any ASCII case, fall through to naming the other
  // member; any other non-empty title is shown as it is.
  if (!(lowered.empty() || lowered == "direct chat" || lowered == "directmessage" ||
        lowered == "direct message")) {
    return title;
  }

  const json* members = member(conversation, "members");
  if (members == nullptr || !members->is_array() || members->size() != 2) {
    return std::string(kFallbackTitle);
  }
  auto first = event_user_id((*members)[0]);
  auto second = event_user_id((*members)[1]);
  if (!first || !second) return std::string(kFallbackTitle);
  auto me = trim_white_space(user_id);
  // When both members resolve to the same id, as in a conversation with oneself, there is no other
  // member to name.
  if (me.empty() || *first == *second) return std::string(kFallbackTitle);

  const json* other = nullptr;
  if (*first == me) {
    other = &(*members)[1];
  } else if (*second == me) {
    other = &(*members)[0];
  } else {
    return std::string(kFallbackTitle);
  }
  const json* user = member(*other, "user");
  // The name comes from the member's nested user object when it has one, otherwise from the member
  // record itself, taking the first non-empty one-line text of display_name, first_name and
  // username in that order.
  const json& person = (user != nullptr && user->is_object()) ? *user : *other;
  for (std::string_view key : {"display_name", "first_name", "username"}) {
    const json* field = member(person, key);
    std::string name = one_line_text(field ? *field : kNull);
    if (!name.empty()) return name;
  }
  return std::string(kFallbackTitle);
}

std::vector<std::string> collect_ids(std::span<const json> records) {
  std::vector<std::string> ids;
  ids.reserve(records.size());
  for (const json& record : records) ids.push_back(json_field_text(record, "id"));
  return ids;
}

std::string reaction_summary(const json& reaction) {
  return strip_control_chars(json_field_text(reaction, "emoji")) + " " +
         json_field_text(reaction, "count");
}

std::span<const json> array_items(const json& value) {
  if (!value.is_array()) return {};
  const auto& items = value.get_ref<const json::array_t&>();
  return {items.data(), items.size()};
}

}  // namespace mirelo::api
