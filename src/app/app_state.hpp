#pragma once

// The whole state of one chat session. It has exactly one owner (the session
// driver, or the snapshot flow while it draws one screen); nothing in it is
// locked or shared with another thread. The screen only reads it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/chat_records.hpp"
#include "app/message_store.hpp"

namespace mirelo::app {

using MonotonicClock = std::chrono::steady_clock;
using MonotonicTime = MonotonicClock::time_point;
// The monotonic clock the state logic reads; tests pass their own.
using Clock = std::function<MonotonicTime()>;

// The payloads of the overlays. The open overlay's text input is App::prompt.
namespace overlays {
struct Help { bool operator==(const Help&) const = default; };
struct Commands { bool operator==(const Commands&) const = default; };
struct Search { bool operator==(const Search&) const = default; };
struct NewConversation { bool operator==(const NewConversation&) const = default; };
struct Arguments {
  std::string command;  // the chosen command's name
  bool operator==(const Arguments&) const = default;
};
struct Confirm {
  WorkerRequest request;  // sent unchanged on Enter
  bool operator==(const Confirm&) const = default;
};
struct Messages { bool operator==(const Messages&) const = default; };
struct Reader {
  ReadableItem item;
  bool operator==(const Reader&) const = default;
};
struct MessageActions {
  ReadableItem item;
  bool operator==(const MessageActions&) const = default;
};
struct Reaction {
  ReadableItem item;
  bool operator==(const Reaction&) const = default;
};
struct ForwardText {
  ReadableItem item;
  bool operator==(const ForwardText&) const = default;
};
}  // namespace overlays

// The one open overlay of the chat pane. The alternatives are ordered as the
// kinds below (Help first, ForwardText last).
using Overlay = std::variant<overlays::Help, overlays::Commands, overlays::Search,
                             overlays::NewConversation, overlays::Arguments, overlays::Confirm,
                             overlays::Messages, overlays::Reader, overlays::MessageActions,
                             overlays::Reaction, overlays::ForwardText>;

enum class OverlayKind : std::uint8_t {
  Help, Commands, Search, NewConversation, Arguments, Confirm,
  Messages, Reader, MessageActions, Reaction, ForwardText,
};

inline OverlayKind overlay_kind(const Overlay& overlay) {
  return static_cast<OverlayKind>(overlay.index());
}

// Messages, Reader, MessageActions, Reaction or ForwardText.
inline bool is_item_overlay(const Overlay& overlay) {
  return overlay_kind(overlay) >= OverlayKind::Messages;
}

// The item held by Reader, MessageActions, Reaction or ForwardText; null for
// every other overlay.
const ReadableItem* overlay_item(const Overlay& overlay);

enum class ConnectionState : std::uint8_t { Connecting, Connected, Reconnecting, SignInRequired };

// What has been loaded of one conversation. An entry starts empty.
struct ConversationSync {
  std::vector<nlohmann::json> ai_history;  // the user's assistant answers
  std::string message_after;               // poll cursors
  std::string assistant_after;
  std::string reaction_after;
  MessageStore messages;  // by numeric id, and in creation order
  std::int64_t next_after_id = 0;
  bool loaded = false;     // the first page has arrived
  bool has_older = false;  // older messages exist on the service

  bool operator==(const ConversationSync&) const = default;
};

// A composer text (at most kDraftLimit bytes) and a byte cursor that always
// stands on a character boundary.
struct Draft {
  std::string text;
  std::size_t cursor = 0;
  bool operator==(const Draft&) const = default;
};

inline constexpr std::size_t kDraftLimit = 32000;

struct App {
  // A fresh state for the display name. With `demo` it holds the sample
  // workspace, user id "1" and an empty status line.
  App(std::string display_name, bool demo, Clock clock = {});

  std::optional<Overlay> overlay;
  std::string display_name;
  std::string user_id;  // account id; recognises the user's own messages
  std::vector<nlohmann::json> conversations;
  Draft prompt;  // the text typed inside an overlay
  std::string status;  // always already cleaned of control characters
  std::vector<nlohmann::json> search_results;
  std::optional<std::string> selected_message_id;
  std::optional<std::string> selected_assistant;
  std::optional<MonotonicTime> reconnect_deadline;  // no poll before this
  // Per conversation, keyed by the conversation's `id` text.
  std::map<std::string, ConversationSync> conversation_sync;
  std::map<std::string, Draft> drafts;
  std::map<std::string, std::vector<nlohmann::json>> pending_attachments;
  std::map<std::string, ReadableItem> reply_targets;
  // Send key -> (body fingerprint, client message id).
  std::map<std::string, std::pair<std::string, std::string>> pending_sends;
  std::size_t selected_conversation = 0;  // at or past the end: none selected
  std::size_t command_index = 0;
  std::size_t in_flight_foreground = 0;
  std::size_t in_flight_background = 0;
  std::size_t message_index = 0;
  std::size_t action_index = 0;
  std::size_t reaction_index = 0;
  std::size_t forward_index = 0;
  std::uint32_t reconnect_attempts = 0;  // saturating
  std::uint16_t chat_scroll = 0;         // lines up from the newest line
  std::uint16_t help_scroll = 0;
  std::uint16_t reader_scroll = 0;
  std::uint16_t reader_scroll_limit = 0;
  bool list_focused = false;
  bool status_is_error = false;
  bool reader_at_bottom = false;
  bool quit = false;
  bool demo = false;
  bool background_failure_seen = false;
  bool status_from_connection = true;
  ConnectionState connection_state = ConnectionState::Connecting;

  // The monotonic clock (steady_clock unless a test passes its own).
  Clock clock;
  MonotonicTime now() const { return clock(); }

  // The record at `selected_conversation`, or null when none is selected.
  const nlohmann::json* selected_conversation_record() const;
  // Its `id` text; empty when none is selected.
  std::string selected_conversation_id() const;
};

// The status line becomes `message` cleaned of control characters; an empty
// message clears it. The text no longer counts as the connection's own.
void set_status(App& app, std::string_view message, bool is_error);
void set_error_status(App& app, std::string message);

}  // namespace mirelo::app
