#pragma once

// The readable items of the selected conversation: its messages and the
// user's private assistant answers in one ordered list, the keyboard
// selection over them, and which items accept message actions.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "app/chat_records.hpp"

namespace mirelo::app {

// Where one readable item comes from, without building it: a message record
// (with its numeric id) or an assistant answer of the selected conversation.
// Valid while the App is not changed.
struct ItemSource {
  const nlohmann::json* record = nullptr;
  std::int64_t message_id = 0;
  bool is_answer = false;
};

// The sources of the selected conversation's items in display order,
// without building the items. The messages come from their store, which
// keeps them in creation order as they are merged; the user's private
// answers (few) are placed among them when the order is taken. Taking it
// and reading a position or finding an id cost a few look-ups, not a pass
// over the history, so a frame touches only the items it shows. Valid
// while the App is not changed.
class ReadableOrder {
 public:
  ReadableOrder() = default;
  explicit ReadableOrder(const App& app);

  std::size_t size() const { return message_count_ + answers_.size(); }
  bool empty() const { return size() == 0; }
  // The source at `position` (below size()).
  ItemSource operator[](std::size_t position) const;
  // The position of the item whose id is `id`.
  std::optional<std::size_t> position_of(std::string_view id) const;

 private:
  struct Answer {
    ItemSource source;
    std::string id;
    std::optional<presentation::Instant> created;
    std::size_t position = 0;  // in the whole order
  };

  const MessageStore* messages_ = nullptr;
  std::size_t message_count_ = 0;
  std::vector<Answer> answers_;  // in order
};

// The selected conversation's items in display order.
ReadableOrder readable_item_order(const App& app);

// The `id` the item of one source gets, without building the item.
std::string readable_item_id(const ItemSource& source);

// Builds the item of one source.
ReadableItem make_readable_item(const App& app, const ItemSource& source);

// Every item of the selected conversation, ordered: unparsable creation times
// first, then by instant, then by id compared bytewise.
std::vector<ReadableItem> readable_items(const App& app);

// The item an item overlay holds, else the selected message's item.
std::optional<ReadableItem> current_item(const App& app);

// Moves the chat pane's selection by `step` items (the newest item when
// nothing is selected); clears it when there are no items.
void step_message_selection(App& app, std::int64_t step);

// Moves the Messages overlay's row by `step`, within the list.
void step_overlay_selection(App& app, std::int64_t step);

// The item to act on, or none after explaining on the status line why not.
std::optional<ReadableItem> selected_item_or_status(App& app);

// Why message actions do not apply to `item`, or none when they do.
std::optional<std::string_view> action_block_reason(const ReadableItem& item);

// Opens the Messages overlay on the newest item.
void open_messages_overlay(App& app);

// Opens the MessageActions overlay on the current item (selecting the newest
// item first when nothing is selected).
void open_message_actions(App& app);

// Makes the item to act on the reply target of the selected conversation.
void set_reply_target(App& app);

// The selected conversation's reply target.
const ReadableItem* reply_target(const App& app);

// The position of the first record whose `id` text equals `id`.
std::optional<std::size_t> index_of_item_with_id(std::span<const nlohmann::json> records, std::string_view id);

// The item whose id is the decimal text of `message_id`.
std::optional<ReadableItem> find_message_by_id(std::vector<ReadableItem> items, std::int64_t message_id);

// Whether a value is the user id: a string equal to it, or an integer whose
// decimal text equals it (fractions never match).
bool ids_contain_user(std::string_view user_id, std::span<const nlohmann::json> ids);

// Whether the user is among the reactors of `emoji`.
bool user_reacted_with(std::string_view emoji, std::string_view user_id, std::span<const nlohmann::json> reactions);

}  // namespace mirelo::app
