#pragma once

// What the user can do with a selected message beyond replying: read it in
// full, react to it, and forward its text to another Smart conversation.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "app/requests.hpp"

namespace mirelo::app {

// The six reaction emoji, in the order the Reaction overlay lists them.
inline constexpr std::array<std::string_view, 6> kReactionEmoji = {
    "\U0001F44D", "\u2764\uFE0F", "\U0001F602", "\U0001F62E", "\U0001F622", "\u2705"};

// Opens the Reader at the top of the item whose id is `reference` (leading
// "#" ignored); false, with a status, when none matches.
bool open_reference(App& app, std::string_view reference);

// Opens the Reaction / ForwardText overlay on the item to act on.
void open_reaction_overlay(App& app);
void open_forward_overlay(App& app);

// The position of the next conversation at or after `from` that a message
// may be forwarded to and whose lower-cased title holds the lower-cased
// `query`'s characters in order; none past the end.
std::optional<std::size_t> filter_conversations(std::size_t from, const App& app, std::string_view query);

// Copies of the conversations the current item may be forwarded to,
// filtered by the prompt.
std::vector<nlohmann::json> forward_targets(const App& app);

// Enter in the ForwardText overlay: sends the "forward" request.
void forward_to_conversation(App& app, RequestSender& requests, std::string_view target_id);

// Enter in the Reaction overlay: adds or removes the highlighted reaction.
void send_reaction(App& app, RequestSender& requests);

}  // namespace mirelo::app
