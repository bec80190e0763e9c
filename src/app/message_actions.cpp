/*
 * Acts on the item returned by selected_item_or_status. The Reader opens by id from the readable
 * order, and the Reaction and ForwardText overlays open only when that call yields an item.
 * Forwarding uses one rule set for both the target list and the send: the trimmed, lower-cased
 * prompt is the query, and forward_to_conversation repeats the filter, so only a target listed
 * under the current prompt is sent. Both sends refuse while a foreground request is in flight and
 * go out on the foreground lane through send_worker_request.
 */
#include "app/message_actions.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "api/endpoints.hpp"
#include "api/json_text.hpp"
#include "api/records.hpp"
#include "api/request_kinds.hpp"
#include "app/composer.hpp"
#include "app/readable_items.hpp"
#include "base/text.hpp"
#include "presentation/help_text.hpp"

namespace mirelo::app {
namespace {

namespace kinds = api::request_kind;

namespace endpoints = api::endpoints;
using api::json_field_text;
using api::member_or_null;
using nlohmann::json;

// Protected credentials and messages without text (deleted or attachments
// only) are not forwarded; the raw record decides, not the shown substitute.
bool forwardable(const ReadableItem& item) {
  // Both tests read the raw record: a protected_credential member that is absent or null passes,
  // and text that is only white space counts as none.
  const json* credential = api::member(item.raw, "protected_credential");
  return (credential == nullptr || credential->is_null()) &&
         !trim_white_space(json_field_text(item.raw, "text")).empty();
}

// A document_chat flag excludes a conversation only when it is the boolean true; any other value,
// or no member, leaves it eligible.
bool is_forward_target(const App& app, const json& conversation, std::string_view query) {
  if (json_field_text(conversation, "mode") != "smart") return false;
  if (api::has_set_member(conversation, "archived_at")) return false;
  if (const json* document = api::member(conversation, "document_chat");
      document != nullptr && document->is_boolean() && document->get<bool>()) {
    return false;
  }
  return is_subsequence(presentation::lower_case(api::conversation_title(app.user_id, conversation)), query);
}

// Used by both forward_targets and forward_to_conversation, so the send checks against exactly the
// list the overlay shows.
std::string forward_query(const App& app) {
  return presentation::lower_case(trim_white_space(app.prompt.text));
}

}  // namespace

bool open_reference(App& app, std::string_view reference) {
  while (reference.starts_with('#')) reference.remove_prefix(1);
  const ReadableOrder order = readable_item_order(app);
  const std::optional<std::size_t> position = order.position_of(reference);
  if (!position) {
    set_status(app, kUnknownReferenceError, true);
    return false;
  }
  app.message_index = *position;
  app.reader_scroll = 0;
  app.reader_at_bottom = false;
  app.overlay = overlays::Reader{make_readable_item(app, order[*position])};
  return true;
}

void open_reaction_overlay(App& app) {
  std::optional<ReadableItem> item = selected_item_or_status(app);
  if (!item) return;
  app.reaction_index = 0;
  app.prompt = Draft{};
  app.overlay = overlays::Reaction{std::move(*item)};
}

void open_forward_overlay(App& app) {
  std::optional<ReadableItem> item = selected_item_or_status(app);
  if (!item) return;
  if (!forwardable(*item)) {
    set_status(app, kNotForwardableNotice, false);
    return;
  }
  app.prompt = Draft{};
  // The prompt was just cleared, so this empty query asks only whether any conversation passes the
  // target rules at all.
  if (!filter_conversations(0, app, "")) {
    set_status(app, kNoForwardTargetsNotice, false);
    return;
  }
  app.forward_index = 0;
  app.overlay = overlays::ForwardText{std::move(*item)};
}

std::optional<std::size_t> filter_conversations(std::size_t from, const App& app, std::string_view query) {
  for (std::size_t i = from; i < app.conversations.size(); ++i) {
    if (is_forward_target(app, app.conversations[i], query)) return i;
  }
  return std::nullopt;
}

std::vector<json> forward_targets(const App& app) {
  const std::string query = forward_query(app);
  std::vector<json> targets;
  for (auto at = filter_conversations(0, app, query); at; at = filter_conversations(*at + 1, app, query)) {
    targets.push_back(app.conversations[*at]);
  }
  return targets;
}

void forward_to_conversation(App& app, RequestSender& requests, std::string_view target_id) {
  if (app.in_flight_foreground != 0) {
    set_status(app, kBusyNotice, false);
    return;
  }
  std::optional<ReadableItem> item = selected_item_or_status(app);
  if (!item) return;
  if (!forwardable(*item)) {
    set_status(app, kOnlyTextForwardedNotice, false);
    return;
  }
  const std::string query = forward_query(app);
  bool listed = false;
  // Stops at the first match; a target id filtered out by the current prompt is refused even when
  // that conversation exists.
  for (auto at = filter_conversations(0, app, query); at && !listed; at = filter_conversations(*at + 1, app, query)) {
    listed = json_field_text(app.conversations[*at], "id") == target_id;
  }
  if (!listed) {
    set_status(app, kChooseForwardTargetNotice, false);
    return;
  }

  const std::string source = app.selected_conversation_id();
  const std::string target(target_id);
  const json& raw = item->raw;
  // The key names source, message and target, and the fingerprint adds the edit version and text.
  // Sending the same unchanged message to the same target again reuses the client id, while an
  // edit produces a new one.
  std::string key = "forward:" + source + ":" + item->id + ":" + target;
  json fingerprint = {{"source", source},
                      {"message", item->id},
                      {"target", target},
                      {"version", member_or_null(raw, "edit_version")},
                      {"text", member_or_null(raw, "text")}};
  std::string client_id = client_message_id_for(app, key, api::compact_json(fingerprint));

  json version = member_or_null(raw, "edit_version");
  // source_version is sent only for a non-negative integer edit_version; a negative, null or
  // non-number version is left out.
  bool counted = version.is_number_unsigned() || (version.is_number_integer() && version.get<std::int64_t>() >= 0);
  json body = endpoints::forward_message_body(target, client_id, 0, member_or_null(raw, "text"));
  if (counted) body["source_version"] = version;

  auto endpoint = endpoints::forward_message(source, item->id);
  send_worker_request(app, requests,
                      WorkerRequest{target, kinds::kForward, std::move(endpoint.path), std::move(key), std::move(body),
                                    endpoint.method, RequestLane::Foreground});
  // The overlay stays open in demo mode and while sign-in is required.
  if (!app.demo && app.connection_state != ConnectionState::SignInRequired) app.overlay.reset();
}

void send_reaction(App& app, RequestSender& requests) {
  if (app.in_flight_foreground != 0) {
    set_status(app, kBusyNotice, false);
    return;
  }
  // The index is clamped to the last emoji, so an index of 9 picks the sixth.
  const std::string_view emoji = kReactionEmoji[std::min<std::size_t>(app.reaction_index, kReactionEmoji.size() - 1)];
  std::optional<ReadableItem> item = selected_item_or_status(app);
  if (!item) return;
  const json reactions = member_or_null(item->raw, "reactions");
  // active is true when the user has not yet reacted with this emoji, which adds it; otherwise the
  // reaction is removed.
  bool active = !user_reacted_with(emoji, app.user_id, api::array_items(reactions));
  const std::string chat = app.selected_conversation_id();
  auto endpoint = endpoints::set_reaction(chat, item->id);
  send_worker_request(app, requests,
                      WorkerRequest{chat, kinds::kReaction, std::move(endpoint.path), "",
                                    endpoints::set_reaction_body(emoji, active), endpoint.method,
                                    RequestLane::Foreground});
  if (!app.demo && app.connection_state != ConnectionState::SignInRequired) app.overlay.reset();
}

}  // namespace mirelo::app
