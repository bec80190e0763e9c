/*
 * Builds the chat's readable list by merging the selected conversation's stored messages with its
 * unshared AI answers, and tracks which item is selected. ReadableOrder sorts only the answers and
 * works out each answer's position among the messages. Any position is then resolved on demand to
 * a message or answer record, and full ReadableItems are made only for the positions asked for.
 * Selection is held both as an item id text in selected_message_id and as message_index. Each
 * helper rebuilds the order from the App, so it reflects the store as it is now. Reply, react and
 * forward first pass action_block_reason.
 */
#include "app/readable_items.hpp"

#include <algorithm>
#include <charconv>

#include "api/records.hpp"
#include "base/text.hpp"
#include "presentation/time_format.hpp"

namespace mirelo::app {
namespace {

using api::json_field_text;
using nlohmann::json;

// The one refusal given for private answers and encrypted records alike.
constexpr std::string_view kPrivateOnly =
    "Only you answers stay private. Read them here; reply, react and forward apply to shared Smart messages.";

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

// A member that is present, not null and not the empty string.
const ConversationSync* selected_sync(const App& app) {
  if (const json* conversation = app.selected_conversation_record();
      conversation != nullptr && json_field_text(*conversation, "mode") == "private") {
    return nullptr;  // encrypted conversations show no items
  }
  // A conversation without a sync entry yields no items.
  auto it = app.conversation_sync.find(app.selected_conversation_id());
  return it == app.conversation_sync.end() ? nullptr : &it->second;
}

bool is_shared_answer(const json& record) {
  const json* shared = api::member(record, "shared");
  // Only a JSON boolean true counts as shared; a string "true" or the number 1 does not.
  return shared != nullptr && shared->is_boolean() && shared->get<bool>();
}

std::string message_sender(const App& app, const json& record, bool assistant) {
  // Stands in for a missing sender so the lookups below have an object to read from; being static,
  // the reference stays valid.
  static const json kNull;
  const json* found = api::member(record, "sender");
  const json& sender = found != nullptr ? *found : kNull;
  if (!assistant) {
    // The own-message test uses the user id when it is known, and the display name otherwise.
    // Assistant records are never shown as "You".
    bool own = app.user_id.empty() ? json_field_text(sender, "display_name") == app.display_name
                                   : json_field_text(sender, "id") == app.user_id;
    if (own) return "You";
  }
  // Assistant names come from the record itself, member names from its sender. Both fall back to
  // the sender's username and then to a fixed label.
  std::string name = json_field_text(assistant ? record : sender, assistant ? "assistant_name" : "display_name");
  if (name.empty()) name = json_field_text(sender, "username");
  if (name.empty()) name = assistant ? "Mirelo" : "Member";
  return name;
}

ReadableItem message_item(const App& app, const json& record, std::int64_t id) {
  const bool assistant = json_field_text(record, "kind") == "assistant";
  std::string text = strip_control_chars(json_field_text(record, "text"));
  // A deletion overrides any text. Only then is a blank text replaced: a pending assistant status
  // comes before attachments.
  if (api::has_set_member(record, "deleted_at")) {
    text = "Message deleted.";
  } else if (is_blank(text)) {
    const json* attachments = api::member(record, "attachments");
    if (json_field_text(record, "assistant_status") == "pending") {
      text = "Mirelo is thinking…";
    } else if (attachments != nullptr && attachments->is_array() && !attachments->empty()) {
      text = "This message contains attachments.";
    } else {
      text = "This message has no readable text.";
    }
  }
  ReadableItem item;
  item.id = std::to_string(id);
  item.sender = strip_control_chars(message_sender(app, record, assistant));
  item.text = std::move(text);
  item.created_at = presentation::to_local_rfc3339(json_field_text(record, "created_at"));
  item.raw = record;
  item.is_private = false;
  return item;
}

ReadableItem answer_item(const json& record) {
  std::string name = json_field_text(record, "assistant_name");
  if (name.empty()) name = "Mirelo";
  std::string text = strip_control_chars(json_field_text(record, "answer"));
  if (is_blank(text)) text = "This answer has no readable text.";
  std::string question = strip_control_chars(json_field_text(record, "prompt"));

  ReadableItem item;
  // The "ai:" prefix keeps answer ids apart from message ids, which are plain decimal text.
  item.id = "ai:" + json_field_text(record, "id");
  item.sender = strip_control_chars(name);
  item.text = std::move(text);
  item.created_at = presentation::to_local_rfc3339(json_field_text(record, "created_at"));
  // Left unset when the prompt is empty.
  if (!question.empty()) item.question = std::move(question);
  item.raw = record;
  item.is_private = true;
  return item;
}

// The item id as a message id: only the canonical decimal text of one.
std::optional<std::int64_t> message_id_of_text(std::string_view id) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), value);
  // The round trip rejects any other spelling of a number: "007" parses as 7 but prints as "7", so
  // it fails, as do "-0", "12x" and "ai:3".
  if (ec != std::errc() || end != id.data() + id.size() || std::to_string(value) != id) return std::nullopt;
  return value;
}

// `index` moved by `step`, stopped at 0 and at `last`.
std::size_t step_index(std::size_t index, std::int64_t step, std::size_t last) {
  if (step < 0) {
    // Written as -(step + 1) + 1 so that even the most negative step converts without overflow: a
    // step of -10 gives back = 10. The result is clamped to last as well, since the index may
    // already lie past it.
    auto back = static_cast<std::uint64_t>(-(step + 1)) + 1;
    return std::min(index < back ? 0 : static_cast<std::size_t>(index - back), last);
  }
  auto ahead = static_cast<std::uint64_t>(step);
  // An index at or past last, or a step larger than the room left, lands on last. With last 12,
  // index 8 step 10 gives 12, and index 2 step 3 gives 5.
  return index >= last || ahead > last - index ? last : static_cast<std::size_t>(index + ahead);
}

}  // namespace

ReadableOrder::ReadableOrder(const App& app) {
  const ConversationSync* sync = selected_sync(app);
  // Without a sync entry, messages_ stays null and there are no answers.
  if (sync == nullptr) return;
  messages_ = &sync->messages;
  message_count_ = sync->messages.size();
  for (const json& record : sync->ai_history) {
    if (is_shared_answer(record)) continue;
    // Positions are set once the answers are sorted.
    answers_.push_back(Answer{ItemSource{&record, 0, true}, "ai:" + json_field_text(record, "id"), created_instant(record), 0});
  }
  // The stable sort keeps history order among answers with equal keys.
  std::stable_sort(answers_.begin(), answers_.end(), [](const Answer& a, const Answer& b) {
    return creation_before(CreationKey{a.created, a.id}, CreationKey{b.created, b.id});
  });
  // An answer's id never equals a message's, so its place among the
  // messages is exact.
  for (std::size_t i = 0; i < answers_.size(); ++i) {
    // An answer's position is its rank among the answers plus the messages before it. With answers
    // ranked 0 and 1 and 3 and 5 messages before them, the positions are 3 and 6.
    answers_[i].position = i + messages_->count_before(CreationKey{answers_[i].created, answers_[i].id});
  }
}

ItemSource ReadableOrder::operator[](std::size_t position) const {
  // This finds the first answer at or after `position`; positions are ascending because the
  // answers are sorted.
  auto answer = std::partition_point(answers_.begin(), answers_.end(),
                                     [&](const Answer& a) { return a.position < position; });
  if (answer != answers_.end() && answer->position == position) return answer->source;
  const auto answers_before = static_cast<std::size_t>(answer - answers_.begin());
  // Any other position is a message, shifted back by the answers before it. With answers at 3 and
  // 6, position 4 has one answer before it and is message 3 in creation order.
  const MessageStore::Entry& entry = messages_->in_creation_order()[position - answers_before];
  return ItemSource{&messages_->find(entry.id)->second, entry.id, false};
}

std::optional<std::size_t> ReadableOrder::position_of(std::string_view id) const {
  // Answer ids are found by a linear scan of the answers.
  if (id.starts_with("ai:")) {
    for (const Answer& answer : answers_) {
      if (answer.id == id) return answer.position;
    }
    return std::nullopt;
  }
  std::optional<std::int64_t> message_id = message_id_of_text(id);
  if (!message_id || messages_ == nullptr) return std::nullopt;
  std::optional<std::size_t> index = messages_->creation_position(*message_id);
  if (!index) return std::nullopt;
  // The message's position plus every answer whose key sorts before its own key.
  const CreationKey key{messages_->in_creation_order()[*index].created, id};
  auto after = std::partition_point(answers_.begin(), answers_.end(), [&](const Answer& a) {
    return creation_before(CreationKey{a.created, a.id}, key);
  });
  return *index + static_cast<std::size_t>(after - answers_.begin());
}

ReadableOrder readable_item_order(const App& app) { return ReadableOrder(app); }

std::string readable_item_id(const ItemSource& source) {
  // The id is rebuilt from the source, so it matches the ids position_of accepts.
  return source.is_answer ? "ai:" + json_field_text(*source.record, "id") : std::to_string(source.message_id);
}

ReadableItem make_readable_item(const App& app, const ItemSource& source) {
  return source.is_answer ? answer_item(*source.record) : message_item(app, *source.record, source.message_id);
}

std::vector<ReadableItem> readable_items(const App& app) {
  const ReadableOrder order(app);
  std::vector<ReadableItem> items;
  // Every item is built here; the other helpers build only the ones they need.
  items.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) items.push_back(make_readable_item(app, order[i]));
  return items;
}

std::optional<ReadableItem> current_item(const App& app) {
  if (app.overlay) {
    // An item overlay's own item comes first, so actions act on what that overlay shows.
    if (const ReadableItem* held = overlay_item(*app.overlay)) return *held;
  }
  if (!app.selected_message_id) return std::nullopt;
  const ReadableOrder order(app);
  auto pos = order.position_of(*app.selected_message_id);
  // A selected id that is no longer in the order yields nothing.
  if (!pos) return std::nullopt;
  return make_readable_item(app, order[*pos]);
}

void step_message_selection(App& app, std::int64_t step) {
  const ReadableOrder order(app);
  if (order.empty()) {
    app.selected_message_id.reset();
    return;
  }
  const std::size_t last = order.size() - 1;
  // With no selection, or a selection that has gone, the newest item is selected whatever the
  // step. A step of 0 keeps a valid selection.
  std::size_t target = last;
  if (app.selected_message_id) {
    if (auto pos = order.position_of(*app.selected_message_id)) target = step_index(*pos, step, last);
  }
  app.selected_message_id = readable_item_id(order[target]);
  app.message_index = target;
}

void step_overlay_selection(App& app, std::int64_t step) {
  const std::size_t n = ReadableOrder(app).size();
  // Only the overlay highlight moves; selected_message_id is left as it is.
  app.message_index = step_index(app.message_index, step, n == 0 ? 0 : n - 1);
}

std::optional<ReadableItem> selected_item_or_status(App& app) {
  std::optional<ReadableItem> item = current_item(app);
  if (!item) {
    set_status(app, "Select a message with ↑↓ first.", false);
    return std::nullopt;
  }
  // The item is looked up again in the current order, so one that has left the store is refused.
  const ReadableOrder order(app);
  auto pos = order.position_of(item->id);
  if (!pos) {
    set_status(app, "This message is no longer available. Choose another shared message.", false);
    return std::nullopt;
  }
  // The freshly built copy is checked first, then the held copy. Either one can refuse, but the
  // held copy is what is returned.
  auto reason = action_block_reason(make_readable_item(app, order[*pos]));
  if (!reason) reason = action_block_reason(*item);
  if (reason) {
    set_status(app, *reason, false);
    return std::nullopt;
  }
  return item;
}

std::optional<std::string_view> action_block_reason(const ReadableItem& item) {
  const json& raw = item.raw;
  // Checks run in order: private or encrypted, deleted, a busy assistant answer, then kinds other
  // than text messages. The first match wins.
  if (item.is_private || json_field_text(raw, "mode") == "private") return kPrivateOnly;
  if (const json* ciphertext = api::member(raw, "ciphertext"); ciphertext != nullptr && !ciphertext->is_null()) {
    return kPrivateOnly;
  }
  if (api::has_set_member(raw, "deleted_at")) return "This message was deleted. Its saved reader remains available.";
  const std::string kind = json_field_text(raw, "kind");
  if (kind == "assistant") {
    const std::string status = json_field_text(raw, "assistant_status");
    const std::string phase = json_field_text(raw, "assistant_phase");
    static constexpr std::string_view kBusyPhases[] = {"tool", "paused", "results", "approval", "question", "thinking"};
    // Busy means a status other than "complete", or one of the listed phases. A record with no
    // status and no listed phase counts as complete.
    bool busy = (!status.empty() && status != "complete") ||
                std::find(std::begin(kBusyPhases), std::end(kBusyPhases), phase) != std::end(kBusyPhases);
    if (busy) return "Choose a completed assistant answer for this action.";
  }
  // A record with no kind is allowed.
  if (!kind.empty() && kind != "user" && kind != "assistant" && kind != "assistant_request") {
    return "Read this item here; message actions apply to shared text messages.";
  }
  return std::nullopt;
}

void open_messages_overlay(App& app) {
  const std::size_t n = ReadableOrder(app).size();
  if (n == 0) {
    set_status(app, "There are no readable messages in this conversation yet.", false);
    return;
  }
  // The list opens with the newest item highlighted.
  app.message_index = n - 1;
  app.overlay = overlays::Messages{};
}

void open_message_actions(App& app) {
  // With nothing selected, a step of 0 selects the newest item.
  if (!current_item(app)) step_message_selection(app, 0);
  std::optional<ReadableItem> item = current_item(app);
  if (!item) {
    set_status(app, "There are no messages to select yet.", false);
    return;
  }
  app.action_index = 0;
  app.overlay = overlays::MessageActions{std::move(*item)};
}

void set_reply_target(App& app) {
  std::optional<ReadableItem> item = selected_item_or_status(app);
  if (!item) return;
  // One reply target per conversation; a later one replaces it. Only success closes the overlay
  // and clears the status line.
  app.reply_targets.insert_or_assign(app.selected_conversation_id(), std::move(*item));
  app.overlay.reset();
  set_status(app, "", false);
}

const ReadableItem* reply_target(const App& app) {
  auto it = app.reply_targets.find(app.selected_conversation_id());
  return it == app.reply_targets.end() ? nullptr : &it->second;
}

std::optional<std::size_t> index_of_item_with_id(std::span<const json> records, std::string_view id) {
  for (std::size_t i = 0; i < records.size(); ++i) {
    // The first record whose id text matches; the scan is linear.
    if (json_field_text(records[i], "id") == id) return i;
  }
  return std::nullopt;
}

std::optional<ReadableItem> find_message_by_id(std::vector<ReadableItem> items, std::int64_t message_id) {
  const std::string wanted = std::to_string(message_id);
  for (ReadableItem& item : items) {
    // The vector is taken by value so the match can be moved out.
    if (item.id == wanted) return std::move(item);
  }
  return std::nullopt;
}

bool ids_contain_user(std::string_view user_id, std::span<const json> ids) {
  return std::any_of(ids.begin(), ids.end(), [&](const json& value) {
    // Numeric ids are compared as decimal text, so 42 matches "42" but not "042". Values that are
    // neither numbers nor strings never match.
    if (value.is_number()) {
      const std::optional<std::int64_t> n = api::int64_of(value);
      return n && std::to_string(*n) == user_id;
    }
    return value.is_string() && value.get_ref<const std::string&>() == user_id;
  });
}

bool user_reacted_with(std::string_view emoji, std::string_view user_id, std::span<const json> reactions) {
  return std::any_of(reactions.begin(), reactions.end(), [&](const json& reaction) {
    // True when any reaction with this exact emoji lists the user.
    if (json_field_text(reaction, "emoji") != emoji) return false;
    const json* users = api::member(reaction, "user_ids");
    return users != nullptr && ids_contain_user(user_id, api::array_items(*users));
  });
}

}  // namespace mirelo::app
