/*
 * Reads and moves the selection in the App's conversation list: the selected record, when there is
 * one, supplies the title and the private flag. Stepping wraps the index and resets the chat view,
 * and the fallback index picks a Smart conversation only when no previous id was given.
 */
#include "app/conversations.hpp"

#include "api/records.hpp"

namespace mirelo::app {

using api::json_field_text;

std::string selected_conversation_title(const App& app) {
  const nlohmann::json* conversation = app.selected_conversation_record();
  if (conversation == nullptr) return "A little room to think.";
  return api::conversation_title(app.user_id, *conversation);
}

bool selected_conversation_is_private(const App& app) {
  const nlohmann::json* conversation = app.selected_conversation_record();
  return conversation != nullptr && json_field_text(*conversation, "mode") == "private";
}

void step_conversation_selection(App& app, std::int64_t step) {
  const std::size_t n = app.conversations.size();
  if (n == 0) return;
  // (index + step) mod n, taken non-negative, without overflowing either.
  const auto count = static_cast<std::int64_t>(n);
  // For example, with five conversations, step -1 and index 2: offset is ((-1 % 5) + 5) % 5 = 4,
  // and (2 + 4) % 5 = 1; an index past the end is first reduced mod n.
  const std::int64_t offset = ((step % count) + count) % count;
  const std::size_t index = app.selected_conversation % n;
  app.selected_conversation = (index + static_cast<std::size_t>(offset)) % n;
  app.chat_scroll = 0;
  app.selected_message_id.reset();
}

std::size_t index_of_smart_conversation(std::string_view previous_id,
                                        std::span<const nlohmann::json> conversations) {
  if (!previous_id.empty() || conversations.empty()) return 0;
  for (std::size_t i = 0; i < conversations.size(); ++i) {
    if (json_field_text(conversations[i], "mode") == "smart") return i;
  }
  return 0;
}

}  // namespace mirelo::app
