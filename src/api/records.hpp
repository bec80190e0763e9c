#pragma once

// Readers of the service's JSON records. The client keeps records as the JSON
// values that arrived and reads them only through these accessors. Each is a
// pure function that never fails: a value of the wrong shape gives an empty
// text, no value, or a fixed fallback.

#include <cstdint>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mirelo::api {

// Member `key` of an object; null when `value` is no object or lacks it.
const nlohmann::json* member(const nlohmann::json& value, std::string_view key);

// Member `key` copied unchanged; null when it is missing.
nlohmann::json member_or_null(const nlohmann::json& value, std::string_view key);

// Whether member `key` is set: present, not null and not the empty text
// (how the service leaves `deleted_at` and `archived_at` unset).
bool has_set_member(const nlohmann::json& value, std::string_view key);

// A JSON integer that fits a signed 64-bit value; nothing for any other value.
std::optional<std::int64_t> int64_of(const nlohmann::json& value);

// The text of member `key`: empty when `value` is not an object, the member is
// missing or null; a string exactly as it stands; any other member as its
// compact JSON text (42, true, {"a":1}).
std::string json_field_text(const nlohmann::json& value, std::string_view key);

// The user id of a member, message or other event record: `user.id` when
// `user` is an object (and nothing when it has no `id`), else `user`, else
// `user_id`, else `id`. A non-negative integer gives its decimal text, a
// string its trimmed text (nothing when empty); anything else gives nothing.
std::optional<std::string> event_user_id(const nlohmann::json& record);

// The title shown for a conversation: its one-line `title`, or for a direct
// conversation between the user and one other member that member's name;
// "Conversation" when no name can be found.
std::string conversation_title(std::string_view user_id, const nlohmann::json& conversation);

// The `id` text of every record, one entry per record (empty ones included).
std::vector<std::string> collect_ids(std::span<const nlohmann::json> records);

// "{emoji} {count}" for one reaction record, the emoji cleaned of control
// characters.
std::string reaction_summary(const nlohmann::json& reaction);

// One summary per reaction record, made as the caller iterates.
inline auto reaction_summaries(std::span<const nlohmann::json> reactions) {
  return reactions | std::views::transform(&reaction_summary);
}

// The elements of a JSON array; nothing for any other value.
std::span<const nlohmann::json> array_items(const nlohmann::json& value);

}  // namespace mirelo::api
