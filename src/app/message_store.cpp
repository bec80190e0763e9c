/*
 * Keeps messages twice: by_id_ maps each id to its JSON record, and order_ holds one Entry
 * (creation instant, id) per record, sorted by entry_before. Every change updates both. An entry's
 * key is always recomputed from the stored record, so created_at may change only through
 * insert_or_assign, which moves the entry. Positions come from binary searches over order_, and
 * count_before compares against a CreationKey whose id is decimal text.
 */
#include "app/message_store.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>

#include "api/records.hpp"

namespace mirelo::app {

namespace {

using nlohmann::json;

// The decimal text of a message id, as its readable item's id.
class IdText {
 public:
  explicit IdText(std::int64_t id) {
    auto [end, ec] = std::to_chars(text_.data(), text_.data() + text_.size(), id);
    (void)ec;  // 20 digits and a sign always fit
    size_ = static_cast<std::size_t>(end - text_.data());
  }
  std::string_view view() const { return {text_.data(), size_}; }

 private:
  std::array<char, 24> text_{};
  std::size_t size_ = 0;
};

// Records without a creation instant sort first, then earlier instants come first; ties break on
// the ids' decimal text, so id 10 sorts before id 9.
bool entry_before(const MessageStore::Entry& a, const MessageStore::Entry& b) {
  if (a.created != b.created) {
    if (a.created.has_value() != b.created.has_value()) return !a.created.has_value();
    return *a.created < *b.created;
  }
  if (a.id == b.id) return false;
  return IdText(a.id).view() < IdText(b.id).view();
}

}  // namespace

// The same order as entry_before, with the id already given as text; count_before relies on the
// two orders agreeing.
bool creation_before(const CreationKey& a, const CreationKey& b) {
  if (a.created != b.created) {
    if (a.created.has_value() != b.created.has_value()) return !a.created.has_value();
    return *a.created < *b.created;
  }
  return a.id < b.id;
}

std::optional<presentation::Instant> created_instant(const json& record) {
  const json* created = api::member(record, "created_at");
  if (created == nullptr || !created->is_string()) return std::nullopt;
  return presentation::parse_rfc3339(created->get_ref<const std::string&>());
}

std::vector<MessageStore::Entry>::iterator MessageStore::locate(const Entry& entry) {
  return std::lower_bound(order_.begin(), order_.end(), entry, entry_before);
}

bool MessageStore::insert_or_assign(std::int64_t id, json&& record) {
  const Entry entry{created_instant(record), id};
  auto held = by_id_.find(id);
  if (held == by_id_.end()) {
    by_id_.emplace(id, std::move(record));
    // Messages mostly arrive in creation order: appending is the usual case.
    if (order_.empty() || entry_before(order_.back(), entry)) {
      order_.push_back(entry);
    } else {
      order_.insert(locate(entry), entry);
    }
    return true;
  }
  if (held->second == record) return false;
  // The old key is taken from the stored record before it is overwritten. The entry moves only
  // when the creation instant changed, and it is erased before the new position is searched.
  const Entry old{created_instant(held->second), id};
  held->second = std::move(record);
  if (old.created != entry.created) {
    order_.erase(locate(old));
    order_.insert(locate(entry), entry);
  }
  return true;
}

bool MessageStore::set_reactions(std::int64_t id, const json& reactions) {
  auto held = by_id_.find(id);
  if (held == by_id_.end() || !held->second.is_object()) return false;
  json& record = held->second;
  const json* before = api::member(record, "reactions");
  // With no reactions member, setting null counts as no change; false is returned then, and also
  // for a non-object record.
  if (before != nullptr ? *before == reactions : reactions.is_null()) return false;
  record["reactions"] = reactions;
  return true;
}

bool MessageStore::erase(std::int64_t id) {
  auto held = by_id_.find(id);
  if (held == by_id_.end()) return false;
  order_.erase(locate(Entry{created_instant(held->second), id}));
  by_id_.erase(held);
  return true;
}

void MessageStore::clear() {
  by_id_.clear();
  order_.clear();
}

std::optional<std::size_t> MessageStore::creation_position(std::int64_t id) const {
  auto held = by_id_.find(id);
  if (held == by_id_.end()) return std::nullopt;
  const Entry entry{created_instant(held->second), id};
  auto at = std::lower_bound(order_.begin(), order_.end(), entry, entry_before);
  return static_cast<std::size_t>(at - order_.begin());
}

// partition_point needs order_ to be partitioned by this test, which holds because creation_before
// follows entry_before's order; the result counts the entries strictly before key.
std::size_t MessageStore::count_before(const CreationKey& key) const {
  auto at = std::partition_point(order_.begin(), order_.end(), [&](const Entry& e) {
    const IdText id(e.id);
    return creation_before(CreationKey{e.created, id.view()}, key);
  });
  return static_cast<std::size_t>(at - order_.begin());
}

}  // namespace mirelo::app
