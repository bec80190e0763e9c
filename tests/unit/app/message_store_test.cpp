/*
 * Exercises MessageStore, which holds message records by integer id and also keeps them in
 * creation order, and ReadableOrder, which merges a conversation's stored messages with its
 * unshared private answers. The first test drives one store through inserts, edits, erasures,
 * reaction updates and a copy, and checks both orders after each phase. The second fills a
 * conversation with seeded random operations. It then checks ReadableOrder, its position lookup
 * and readable_items against a reference stable sort that the test builds on its own.
 */
#include "app/message_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "app/readable_items.hpp"

namespace mirelo::app {
namespace {

using nlohmann::json;

// Builds a minimal record holding only a placeholder text and the given created_at string.
json at(std::string created_at) { return json{{"text", "x"}, {"created_at", std::move(created_at)}}; }

// Lists ids in the order in_creation_order yields, so a whole ordering can be compared in one
// check.
std::vector<std::int64_t> creation_ids(const MessageStore& store) {
  std::vector<std::int64_t> out;
  for (const MessageStore::Entry& e : store.in_creation_order()) out.push_back(e.id);
  return out;
}

TEST(MessageStore, KeepsCreationOrderAsRecordsArriveAndChange) {
  MessageStore store;
  EXPECT_TRUE(store.insert_or_assign(99, at("2024-05-01T10:00:00Z")));
  // The +02:00 offset makes this 10:00Z, which ties with ids 99 and -1. Ties sort by id text, and
  // as text "-1" < "100" < "99", which gives -1, 100, 99 in the expected order.
  EXPECT_TRUE(store.insert_or_assign(100, at("2024-05-01T12:00:00+02:00")));  // the same instant
  EXPECT_TRUE(store.insert_or_assign(5, at("2024-05-01T09:00:00Z")));
  EXPECT_TRUE(store.insert_or_assign(7, at("soon")));
  EXPECT_TRUE(store.insert_or_assign(3, json{{"text", "no time"}}));
  EXPECT_TRUE(store.insert_or_assign(-1, at("2024-05-01T10:00:00Z")));
  // Unparsable first (by id text), then by instant, then by id text.
  EXPECT_EQ(creation_ids(store), (std::vector<std::int64_t>{3, 7, 5, -1, 100, 99}));

  EXPECT_FALSE(store.insert_or_assign(5, at("2024-05-01T09:00:00Z")));  // equal: no change
  // 11:00Z is later than every other parsable time, so id 5 moves to the end.
  EXPECT_TRUE(store.insert_or_assign(5, at("2024-05-01T11:00:00Z")));   // moved by its new time
  EXPECT_TRUE(store.insert_or_assign(7, json{{"text", "edited"}, {"created_at", "soon"}}));
  EXPECT_EQ(creation_ids(store), (std::vector<std::int64_t>{3, 7, -1, 100, 99, 5}));
  EXPECT_EQ(store.at(7)["text"], "edited");
  // In {3, 7, -1, 100, 99, 5}, id 100 sits at index 3.
  EXPECT_EQ(store.creation_position(100), 3u);
  EXPECT_FALSE(store.creation_position(4));

  EXPECT_TRUE(store.erase(100));
  EXPECT_FALSE(store.erase(100));
  EXPECT_EQ(creation_ids(store), (std::vector<std::int64_t>{3, 7, -1, 99, 5}));
  std::vector<std::int64_t> by_id;
  // Plain iteration yields ascending numeric id order, whatever the creation order.
  for (const auto& [id, record] : store) by_id.push_back(id);
  EXPECT_EQ(by_id, (std::vector<std::int64_t>{-1, 3, 5, 7, 99}));

  // Reactions change in place; a message not held is left alone.
  EXPECT_TRUE(store.set_reactions(99, json::array({1})));
  EXPECT_FALSE(store.set_reactions(99, json::array({1})));
  EXPECT_FALSE(store.set_reactions(4, json::array()));
  EXPECT_FALSE(store.set_reactions(3, json()));  // missing counts as null
  EXPECT_EQ(creation_ids(store), (std::vector<std::int64_t>{3, 7, -1, 99, 5}));

  // The copy is separate: clearing it leaves the original's five entries in place.
  MessageStore copy = store;
  copy.clear();
  EXPECT_TRUE(copy.in_creation_order().empty());
  EXPECT_EQ(store.size(), 5u);
}

// The readable order kept by the store, merged with the private answers,
// is the order a full stable sort of every item gives.
TEST(ReadableOrder, EqualsAFullSortOfTheItemsAfterAnyMerges) {
  // The same instant appears in three spellings. There is also a fractional second, and two
  // strings with no parsable time.
  const std::vector<std::string> times = {
      "2024-05-01T10:00:00Z", "2024-05-01T12:00:00+02:00", "2024-05-01T10:00:00.5Z", "2024-05-01T09:59:59Z",
      "later", "", "2024-05-02T00:00:00-03:00", "2024-05-01T10:00:00.000Z"};
  // A fixed seed keeps the random sequence, and so any failure, reproducible.
  std::mt19937 random(12);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };

  App app("Ann", false);
  app.conversations = {json{{"id", "c"}, {"mode", "smart"}}};
  ConversationSync& sync = app.conversation_sync["c"];
  for (int step = 0; step < 400; ++step) {
    // Ids fall in -20..129. About one step in six erases, which may target an id that is not held.
    const std::int64_t id = static_cast<std::int64_t>(pick(150)) - 20;  // negative ids too
    if (pick(6) == 0) {
      sync.messages.erase(id);
    } else {
      json record = at(times[pick(times.size())]);
      if (pick(5) == 0) record.erase("created_at");
      sync.messages.insert_or_assign(id, record);
    }
  }
  for (int i = 0; i < 12; ++i) {
    // Answer ids are one of five letters, so repeated ids are likely; the position check below
    // relies on this.
    json answer{{"id", std::string(1, static_cast<char>('a' + pick(5)))}, {"answer", "x"}};
    if (pick(4) != 0) answer["created_at"] = times[pick(times.size())];
    if (pick(6) == 0) answer["shared"] = true;
    sync.ai_history.push_back(answer);
  }

  struct Item {
    std::string id;
    std::optional<presentation::Instant> created;
  };
  std::vector<Item> all;
  // Reference list: messages keyed by their decimal id text, answers prefixed "ai:", shared
  // answers left out.
  for (const auto& [id, record] : sync.messages) all.push_back({std::to_string(id), created_instant(record)});
  for (const json& answer : sync.ai_history) {
    if (answer.value("shared", false) != true) all.push_back({"ai:" + answer["id"].get<std::string>(), created_instant(answer)});
  }
  // Items without an instant come first, then earlier instants. Ties, and pairs that both lack an
  // instant, fall back to id text. stable_sort keeps repeated ids in insertion order.
  std::stable_sort(all.begin(), all.end(), [](const Item& a, const Item& b) {
    if (!a.created || !b.created) {
      if (a.created || b.created) return !a.created;
    } else if (*a.created != *b.created) {
      return *a.created < *b.created;
    }
    return a.id < b.id;
  });

  const ReadableOrder order(app);
  ASSERT_EQ(order.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(readable_item_id(order[i]), all[i].id) << i;
    // With repeated answer ids, position_of is expected to report the first occurrence.
    auto first = std::find_if(all.begin(), all.end(), [&](const Item& item) { return item.id == all[i].id; });
    EXPECT_EQ(order.position_of(all[i].id), static_cast<std::size_t>(first - all.begin())) << all[i].id;
  }
  std::vector<std::string> built;
  for (const ReadableItem& item : readable_items(app)) built.push_back(item.id);
  ASSERT_EQ(built.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(built[i], all[i].id);
  // Ids are matched as exact text, so a leading zero or a plus sign finds nothing, as does an
  // unknown answer id.
  EXPECT_FALSE(order.position_of("007"));
  EXPECT_FALSE(order.position_of("ai:zz"));
  EXPECT_FALSE(order.position_of("+5"));
}

}  // namespace
}  // namespace mirelo::app
