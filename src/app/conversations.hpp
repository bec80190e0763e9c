#pragma once

// Small helpers over the conversation list: the selected conversation's
// title and privacy, moving the selection, and the fallback selection after
// the list was refreshed.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"

namespace mirelo::app {

// The selected conversation's title, or "A little room to think." when none
// is selected.
std::string selected_conversation_title(const App& app);

// Whether a conversation is selected and its mode is "private".
bool selected_conversation_is_private(const App& app);

// Moves the selection by `step`, wrapping at both ends; scrolls the chat to
// its newest line and clears the message selection.
void step_conversation_selection(App& app, std::int64_t step);

// Where the selection goes when the previously selected conversation is no
// longer listed: 0 when there was one, else the first Smart conversation.
std::size_t index_of_smart_conversation(std::string_view previous_id,
                                        std::span<const nlohmann::json> conversations);

}  // namespace mirelo::app
