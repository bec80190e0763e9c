#pragma once

// The message records of one conversation, kept two ways as they are
// merged: by numeric id (for the cursors, paging and look-ups) and in the
// order the chat shows them (creation time, then id), so that drawing a
// frame never sorts the history and touches only the messages it shows.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "presentation/time_format.hpp"

namespace mirelo::app {

// Where a readable item stands: the instant of its `created_at` (none when
// that does not parse as RFC 3339) and its id text. Unparsable times come
// first, then instants in order; equal times fall back to the id texts
// compared bytewise ("100" before "99", "ai:…" after every number).
struct CreationKey {
  std::optional<presentation::Instant> created;
  std::string_view id;
};

bool creation_before(const CreationKey& a, const CreationKey& b);

// The instant of a record's `created_at`; none when it is missing or does
// not parse.
std::optional<presentation::Instant> created_instant(const nlohmann::json& record);

class MessageStore {
 public:
  using ById = std::map<std::int64_t, nlohmann::json>;
  using const_iterator = ById::const_iterator;

  // One message in creation order.
  struct Entry {
    std::optional<presentation::Instant> created;
    std::int64_t id = 0;
  };

  MessageStore() = default;
  MessageStore(std::initializer_list<ById::value_type> records) {
    for (const auto& [id, record] : records) insert_or_assign(id, record);
  }

  // By id, ascending.
  const_iterator begin() const { return by_id_.begin(); }
  const_iterator end() const { return by_id_.end(); }
  const_iterator find(std::int64_t id) const { return by_id_.find(id); }
  bool contains(std::int64_t id) const { return by_id_.contains(id); }
  const nlohmann::json& at(std::int64_t id) const { return by_id_.at(id); }
  std::size_t size() const { return by_id_.size(); }
  bool empty() const { return by_id_.empty(); }

  // Stores `record` under `id`, replacing the one held; true when that
  // changed anything (an equal record changes nothing).
  // (References, as std::map's: the record is moved from only inside.)
  bool insert_or_assign(std::int64_t id, nlohmann::json&& record);
  bool insert_or_assign(std::int64_t id, const nlohmann::json& record) { return insert_or_assign(id, nlohmann::json(record)); }

  // The held object's `reactions` member becomes `reactions` (null for
  // none); true when it differed. Nothing for a message that is not held.
  bool set_reactions(std::int64_t id, const nlohmann::json& reactions);

  bool erase(std::int64_t id);
  void clear();

  // Every message in creation order.
  std::span<const Entry> in_creation_order() const { return order_; }

  // The position in creation order of the message with `id`.
  std::optional<std::size_t> creation_position(std::int64_t id) const;

  // How many messages come before an item with this key in creation order.
  std::size_t count_before(const CreationKey& key) const;

  bool operator==(const MessageStore& other) const { return by_id_ == other.by_id_; }

 private:
  std::vector<Entry>::iterator locate(const Entry& entry);

  ById by_id_;
  std::vector<Entry> order_;  // sorted by creation_before
};

}  // namespace mirelo::app
