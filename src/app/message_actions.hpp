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

inline constexpr const char* kUnknownReferenceError =
    "Choose a message ID from Ctrl+O. Personal AI answers use ai:ID.";
inline constexpr const char* kNotForwardableNotice =
    "Choose readable shared text to forward. Protected credentials and attachment-only messages stay here.";
inline constexpr const char* kNoForwardTargetsNotice = "No available Smart conversations to forward to.";
inline constexpr const char* kOnlyTextForwardedNotice = "Only readable shared text can be forwarded.";
inline constexpr const char* kChooseForwardTargetNotice = "Choose an available Smart conversation.";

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

// Enter in the ForwardText overlay: sends the "forward" request for the
// current item to the target, reusing the client message id while the same
// unchanged message goes to the same target; closes the overlay as above.
void forward_to_conversation(App& app, RequestSender& requests, std::string_view target_id);

// Enter in the Reaction overlay: adds the highlighted reaction, or removes it
// when the user already has it; the wait notice while a foreground request
// is in flight. The overlay closes once the request is handed over (it stays
// in demo mode and when signed out, where the request was refused).
void send_reaction(App& app, RequestSender& requests);

}  // namespace mirelo::app
