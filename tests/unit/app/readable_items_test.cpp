/*
 * Tests how a selected conversation's stored messages and private answers become ReadableItem
 * rows, and the helpers built on that list. The helpers cover selection, overlays, action refusals
 * and the reply target. ChatFixture sets up an App for user "12" with one Smart conversation "c";
 * tests write records into its ConversationSync and call readable_items. The tests pin down
 * ordering, sender labels, text sanitising and substitute texts. The other helpers read the same
 * list together with App fields such as selected_message_id, message_index and overlay. They
 * report a refusal by setting app.status rather than by failing.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/readable_items.hpp"

namespace mirelo::app {
namespace {

using nlohmann::json;

// Item ids in list order, so a whole ordering compares in one assertion.
std::vector<std::string> ids(const std::vector<ReadableItem>& items) {
  std::vector<std::string> out;
  for (const ReadableItem& item : items) out.push_back(item.id);
  return out;
}

// One selected conversation "c" whose messages and answers a test fills in.
struct ChatFixture : ::testing::Test {
  App app{"Ann", false};
  ChatFixture() {
    app.user_id = "12";
    app.conversations = {json{{"id", "c"}, {"mode", "smart"}}};
  }
  // operator[] creates the entry for "c" on first use, so tests fill messages without further
  // setup.
  ConversationSync& sync() { return app.conversation_sync["c"]; }
  void add_message(std::int64_t id, json record) { sync().messages.insert_or_assign(id, std::move(record)); }
  // Ids 1..count get creation seconds 1..count, so the highest id is the newest. The seconds field
  // is built from one digit, so count must stay below 10.
  void add_messages(int count) {
    for (int i = 1; i <= count; ++i) add_message(i, json{{"text", "m"}, {"created_at", "2024-05-01T10:00:0" + std::to_string(i) + "Z"}});
  }
};

// Each record is the only message of "c". The label is "You" when the sender id equals user_id, as
// a number or as a string. It is also "You" when user_id is empty and the display name equals the
// App's name. Otherwise the display name is used, then the username, then "Member".
TEST_F(ChatFixture, SenderLabelsAndSubstituteTexts) {
  struct Case {
    json record;
    const char* user_id;
    const char* sender;
    const char* text;
  };
  const json thinking_files = json::array({json{{"id", "f"}}});
  // Assistant records use assistant_name, then the sender's username, then "Mirelo", even when the
  // sender id is the user's. ESC, CR and U+009B are stripped from names and texts, and surrounding
  // spaces are kept. Blank text gets a substitute: the attachments text if there are files, or the
  // pending note, which wins over attachments. A non-empty deleted_at replaces the text, but an
  // empty or null one does not.
  const Case cases[] = {
      {{{"sender", {{"id", 12}, {"display_name", "Ann B"}}}, {"text", "hi"}}, "12", "You", "hi"},
      {{{"sender", {{"id", "12"}, {"display_name", "Ann B"}}}, {"text", "hi"}}, "12", "You", "hi"},
      {{{"sender", {{"id", 13}, {"display_name", "Ann"}}}, {"text", "hi"}}, "12", "Ann", "hi"},
      {{{"sender", {{"id", 13}, {"display_name", "Ann"}}}, {"text", "hi"}}, "", "You", "hi"},
      {{{"sender", {{"id", 13}, {"username", "bo"}}}, {"text", "hi"}}, "12", "bo", "hi"},
      {{{"sender", {{"id", 13}}}, {"text", "hi"}}, "12", "Member", "hi"},
      {{{"text", "hi"}}, "12", "Member", "hi"},
      {{{"text", "hi"}}, "", "Member", "hi"},  // a missing sender's empty name is not "Ann"
      {{{"kind", "assistant"}, {"sender", {{"id", 12}}}, {"assistant_name", "Sage"}, {"text", "ok"}}, "12", "Sage", "ok"},
      {{{"kind", "assistant"}, {"sender", {{"username", "bot"}}}, {"text", "ok"}}, "12", "bot", "ok"},
      {{{"kind", "assistant"}, {"text", "ok"}}, "12", "Mirelo", "ok"},
      {{{"sender", {{"display_name", "E\x1b[2Jve"}}}, {"text", "a\rb\u009b"}}, "12", "E[2Jve", "ab"},
      {{{"text", "  spaced  "}}, "12", "Member", "  spaced  "},
      {{{"text", " \n "}}, "12", "Member", "This message has no readable text."},
      {{{"text", ""}, {"attachments", thinking_files}}, "12", "Member", "This message contains attachments."},
      {{{"text", ""}, {"attachments", json::array()}}, "12", "Member", "This message has no readable text."},
      {{{"text", ""}, {"assistant_status", "pending"}, {"attachments", thinking_files}}, "12", "Member",
       "Mirelo is thinking…"},
      {{{"text", "x"}, {"deleted_at", "2024-05-01T10:00:00Z"}}, "12", "Member", "Message deleted."},
      {{{"text", "x"}, {"deleted_at", ""}}, "12", "Member", "x"},
      {{{"text", "x"}, {"deleted_at", nullptr}}, "12", "Member", "x"},
  };
  for (const Case& c : cases) {
    app.user_id = c.user_id;
    sync().messages = {{1, c.record}};
    std::vector<ReadableItem> items = readable_items(app);
    ASSERT_EQ(items.size(), 1u) << c.record.dump();
    EXPECT_EQ(items[0].sender, c.sender) << c.record.dump();
    EXPECT_EQ(items[0].text, c.text) << c.record.dump();
    EXPECT_FALSE(items[0].is_private);
    // raw keeps the record exactly as stored, without the sanitising applied to sender and text.
    EXPECT_EQ(items[0].raw, c.record);
  }
}

// An answer whose shared flag is boolean true is left out, while the string "true" is not treated
// as shared. Ids get an "ai:" prefix, numeric ones as decimal text. The prompt becomes the
// question after sanitising (BEL removed), and an empty prompt gives no question. A blank answer
// gets the substitute, and the sender falls back to "Mirelo". With no times, the order comes from
// the ids, and "7" sorts before "b".
TEST_F(ChatFixture, PrivateAnswers) {
  sync().ai_history = {
      json{{"id", "a"}, {"shared", true}, {"answer", "left out"}},
      json{{"id", "b"}, {"shared", "true"}, {"answer", "kept"}, {"prompt", "why\x07?"}, {"assistant_name", "Sage"}},
      json{{"id", 7}, {"answer", "  "}, {"prompt", ""}},
  };
  std::vector<ReadableItem> items = readable_items(app);
  ASSERT_EQ(ids(items), (std::vector<std::string>{"ai:7", "ai:b"}));
  EXPECT_EQ(items[1].sender, "Sage");
  EXPECT_EQ(items[1].text, "kept");
  EXPECT_EQ(items[1].question, "why?");
  EXPECT_TRUE(items[1].is_private);
  EXPECT_EQ(items[0].sender, "Mirelo");
  EXPECT_EQ(items[0].text, "This answer has no readable text.");
  EXPECT_FALSE(items[0].question.has_value());
}

// Items whose created_at cannot be parsed, strings or not, come first. Then come the instants with
// their offsets applied, so 10:00+02:00 ties with 08:00Z, and half a second later sorts after.
// Ties break on the id compared as bytes. So the unparsable group is "30" < "4" < "ai:z", and the
// 08:00Z group is "100" < "99" < "ai:0".
TEST_F(ChatFixture, OrderUnparsableFirstThenInstantThenIdBytewise) {
  add_message(99, json{{"created_at", "2024-05-01T08:00:00Z"}});
  add_message(100, json{{"created_at", "2024-05-01T10:00:00+02:00"}});  // the same instant
  add_message(5, json{{"created_at", "2024-05-01T07:00:00Z"}});
  add_message(30, json{{"created_at", "later"}});
  add_message(4, json{{"created_at", 17}});
  add_message(200, json{{"created_at", "2024-05-01T08:00:00.5Z"}});
  sync().ai_history = {json{{"id", "0"}, {"created_at", "2024-05-01T08:00:00Z"}}, json{{"id", "z"}}};
  EXPECT_EQ(ids(readable_items(app)),
            (std::vector<std::string>{"30", "4", "ai:z", "5", "100", "99", "ai:0", "200"}));
}

// A parsed time is rewritten in local time as an offset timestamp with seconds. Unparsable text is
// kept verbatim and sorts first.
TEST_F(ChatFixture, CreationTimesAreLocalText) {
  add_message(1, json{{"created_at", "2024-05-01T14:03:00+02:00"}});
  add_message(2, json{{"created_at", "soon"}});
  std::vector<ReadableItem> items = readable_items(app);
  EXPECT_EQ(items[0].created_at, "soon");
  EXPECT_EQ(items[1].created_at, "2024-05-01T12:03:00+00:00");  // the tests run with TZ=UTC
}

// Only the selected conversation's sync is read, so an entry under the empty key is ignored while
// "c" is selected. A conversation whose mode is private yields no items. With the index past the
// end of the list, the empty key is read, and once that entry is erased the list is empty.
TEST_F(ChatFixture, WhichConversationIsRead) {
  add_messages(2);
  app.conversation_sync[""].messages.insert_or_assign(1, json{{"text", "orphan"}});
  EXPECT_EQ(readable_items(app).size(), 2u);

  app.conversations[0]["mode"] = "private";  // encrypted: no items even when loaded
  EXPECT_TRUE(readable_items(app).empty());

  app.selected_conversation = 1;  // none selected: the empty key
  EXPECT_EQ(ids(readable_items(app)), std::vector<std::string>{"1"});
  app.conversation_sync.erase("");
  EXPECT_TRUE(readable_items(app).empty());
}

// With no items nothing gets selected. An unknown id, or no selection, picks the newest item
// whatever the step, and message_index follows its position. Otherwise the selection moves by the
// step and clamps at the first and last items. This includes the INT64 extremes, which must not
// overflow.
TEST_F(ChatFixture, StepMessageSelection) {
  step_message_selection(app, -1);
  EXPECT_FALSE(app.selected_message_id);

  add_messages(3);
  app.selected_message_id = "gone";
  step_message_selection(app, 0);
  EXPECT_EQ(app.selected_message_id, "3");  // an unknown id selects the newest

  app.selected_message_id.reset();
  step_message_selection(app, -1);  // nothing selected: the newest, whatever the step
  EXPECT_EQ(app.selected_message_id, "3");
  EXPECT_EQ(app.message_index, 2u);

  struct Case {
    const char* from;
    std::int64_t step;
    const char* to;
  };
  const Case cases[] = {{"3", 1, "3"}, {"3", -1, "2"}, {"2", -5, "1"}, {"1", -1, "1"},
                        {"1", INT64_MIN, "1"}, {"1", INT64_MAX, "3"}, {"1", 2, "3"}};
  for (const Case& c : cases) {
    app.selected_message_id = c.from;
    step_message_selection(app, c.step);
    EXPECT_EQ(app.selected_message_id, c.to) << c.from << " by " << c.step;
  }
}

// message_index is clamped into the list, and falls to 0 when the list is empty.
TEST_F(ChatFixture, StepOverlaySelectionStaysInTheList) {
  add_messages(3);
  app.message_index = 1;
  step_overlay_selection(app, -4);
  EXPECT_EQ(app.message_index, 0u);
  step_overlay_selection(app, 9);
  EXPECT_EQ(app.message_index, 2u);
  sync().messages.clear();
  step_overlay_selection(app, 1);
  EXPECT_EQ(app.message_index, 0u);
}

// An empty reason means actions apply. A private flag, a private mode or a non-null ciphertext
// gives the private reason. A non-empty deleted_at wins over a system kind. An assistant record is
// incomplete when its status is not complete or its phase is thinking; a missing status with phase
// done passes. Kinds other than user, assistant_request and assistant get the general reason, a
// missing kind passes, and a raw value that is not an object gives no reason.
TEST(ActionBlockReasonTest, Rules) {
  const std::string kPrivate =
      "Only you answers stay private. Read them here; reply, react and forward apply to shared Smart messages.";
  const std::string kDeleted = "This message was deleted. Its saved reader remains available.";
  const std::string kIncomplete = "Choose a completed assistant answer for this action.";
  const std::string kOther = "Read this item here; message actions apply to shared text messages.";
  struct Case {
    json raw;
    bool is_private;
    std::string reason;  // empty: actions apply
  };
  const Case cases[] = {
      {json{{"text", "a"}}, false, ""},
      {json{{"kind", "user"}}, false, ""},
      {json{{"kind", "assistant_request"}}, false, ""},
      {json{{"kind", "assistant"}, {"assistant_status", "complete"}}, false, ""},
      {json{{"answer", "a"}}, true, kPrivate},
      {json{{"mode", "private"}}, false, kPrivate},
      {json{{"ciphertext", "x"}}, false, kPrivate},
      {json{{"ciphertext", nullptr}}, false, ""},
      {json{{"deleted_at", "2024"}, {"kind", "system"}}, false, kDeleted},
      {json{{"deleted_at", ""}}, false, ""},
      {json{{"kind", "assistant"}, {"assistant_status", "pending"}}, false, kIncomplete},
      {json{{"kind", "assistant"}, {"assistant_status", "complete"}, {"assistant_phase", "thinking"}}, false, kIncomplete},
      {json{{"kind", "assistant"}, {"assistant_phase", "done"}}, false, ""},
      {json{{"kind", "system"}}, false, kOther},
      {json{"not an object"}, false, ""},
  };
  for (const Case& c : cases) {
    ReadableItem item;
    item.raw = c.raw;
    item.is_private = c.is_private;
    EXPECT_EQ(std::string(action_block_reason(item).value_or("")), c.reason) << c.raw.dump();
  }
}

// With nothing selected, the status is a plain hint, not an error. With a Reader open, the held
// item is checked against the record now stored. An erased record gives the unavailable message.
TEST_F(ChatFixture, SelectedItemOrStatusExplainsWhyNot) {
  std::optional<ReadableItem> none = selected_item_or_status(app);
  EXPECT_FALSE(none);
  EXPECT_EQ(app.status, "Select a message with ↑↓ first.");
  EXPECT_FALSE(app.status_is_error);

  add_messages(2);
  // Index 1 is message 2, the newer of the two.
  ReadableItem held = readable_items(app)[1];
  app.overlay = overlays::Reader{held};
  sync().messages.erase(2);
  EXPECT_FALSE(selected_item_or_status(app));
  EXPECT_EQ(app.status, "This message is no longer available. Choose another shared message.");

  // The fresh record decides: the message was deleted since it was opened.
  app.overlay = overlays::Reader{readable_items(app)[0]};
  // The fresh record decides. Deleting it after the reader opened refuses with the deleted reason,
  // and removing deleted_at again lets the item through.
  json deleted = sync().messages.at(1);
  deleted["deleted_at"] = "2024-05-01T11:00:00Z";
  sync().messages.insert_or_assign(1, deleted);
  EXPECT_FALSE(selected_item_or_status(app));
  EXPECT_EQ(app.status, "This message was deleted. Its saved reader remains available.");

  deleted.erase("deleted_at");
  sync().messages.insert_or_assign(1, deleted);
  std::optional<ReadableItem> item = selected_item_or_status(app);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->id, "1");
}

// An overlay that carries an item wins, even when that item is not in the list. The Messages
// overlay carries none, so selected_message_id decides again. With nothing selected there is no
// current item.
TEST_F(ChatFixture, CurrentItemPrefersTheOverlaysItem) {
  add_messages(2);
  EXPECT_FALSE(current_item(app));
  app.selected_message_id = "1";
  EXPECT_EQ(current_item(app)->id, "1");
  ReadableItem elsewhere;
  elsewhere.id = "77";
  app.overlay = overlays::MessageActions{elsewhere};
  EXPECT_EQ(current_item(app)->id, "77");  // even though it is not in the list
  app.overlay = overlays::Messages{};
  EXPECT_EQ(current_item(app)->id, "1");
}

// With no items both openers leave the overlay closed and set their own status. With items, the
// Messages overlay replaces Help and starts on the newest item. The actions overlay, with nothing
// selected, takes the newest item, records its id as the selection and resets action_index to 0.
TEST_F(ChatFixture, OpeningTheOverlays) {
  open_messages_overlay(app);
  EXPECT_FALSE(app.overlay);
  EXPECT_EQ(app.status, "There are no readable messages in this conversation yet.");
  open_message_actions(app);
  EXPECT_EQ(app.status, "There are no messages to select yet.");

  add_messages(3);
  app.overlay = overlays::Help{};
  open_messages_overlay(app);
  ASSERT_TRUE(app.overlay);
  EXPECT_EQ(overlay_kind(*app.overlay), OverlayKind::Messages);
  EXPECT_EQ(app.message_index, 2u);

  app.overlay.reset();
  app.action_index = 3;
  open_message_actions(app);
  ASSERT_TRUE(app.overlay);
  EXPECT_EQ(overlay_item(*app.overlay)->id, "3");
  EXPECT_EQ(app.selected_message_id, "3");
  EXPECT_EQ(app.action_index, 0u);
}

// The reply target is taken from the selection. Setting it closes the overlay and clears both the
// status text and its error flag. It is stored per conversation, so switching to index 5 shows
// none.
TEST_F(ChatFixture, ReplyTargetIsKeptPerConversation) {
  add_messages(2);
  app.selected_message_id = "2";
  app.overlay = overlays::Messages{};
  set_status(app, "old", true);
  set_reply_target(app);
  ASSERT_NE(reply_target(app), nullptr);
  EXPECT_EQ(reply_target(app)->id, "2");
  EXPECT_FALSE(app.overlay);
  EXPECT_EQ(app.status, "");
  EXPECT_FALSE(app.status_is_error);
  app.selected_conversation = 5;
  EXPECT_EQ(reply_target(app), nullptr);
}

// Integer ids match the user id as decimal text, and negative ones do too. A float id never
// matches, and the largest unsigned 64-bit value does not match its own text. Reactions count only
// when user_ids is an array. index_of_item_with_id returns the first match and compares numeric
// ids as text. find_message_by_id matches the plain decimal id, never the "ai:" form.
TEST(ItemLookupTest, IdsAndReactions) {
  const std::vector<json> ids = {5.0, "7", 9, -3};
  EXPECT_FALSE(ids_contain_user("5", ids));  // a fraction never matches
  EXPECT_TRUE(ids_contain_user("7", ids));
  EXPECT_TRUE(ids_contain_user("9", ids));
  EXPECT_TRUE(ids_contain_user("-3", ids));
  EXPECT_FALSE(ids_contain_user("18446744073709551615", std::vector<json>{18446744073709551615ULL}));

  const std::vector<json> reactions = {json{{"emoji", "👍"}, {"user_ids", {1, 5}}}, json{{"emoji", "✅"}, {"user_ids", "5"}}};
  EXPECT_TRUE(user_reacted_with("👍", "5", reactions));
  EXPECT_FALSE(user_reacted_with("✅", "5", reactions));
  EXPECT_FALSE(user_reacted_with("👍", "6", reactions));

  const std::vector<json> records = {json{{"id", 3}}, json{{"id", "x"}}, json{{"id", "x"}}};
  EXPECT_EQ(index_of_item_with_id(records, "x"), 1u);
  EXPECT_EQ(index_of_item_with_id(records, "3"), 0u);
  EXPECT_FALSE(index_of_item_with_id(records, "4"));

  ReadableItem a, b;
  a.id = "-4";
  b.id = "ai:-4";
  EXPECT_EQ(find_message_by_id({b, a}, -4)->id, "-4");
  EXPECT_FALSE(find_message_by_id({b}, -4));
}

TEST(SampleWorkspaceItemsTest, DemoConversationOrder) {
  // With the second argument true, the App carries sample conversations. Its one private answer
  // sorts between shared messages by time. An assistant item is labelled "Mirelo" even though its
  // sender id is the user's.
  App app("Explorer", true);
  std::vector<ReadableItem> items = readable_items(app);
  EXPECT_EQ(ids(items), (std::vector<std::string>{"41", "42", "43", "ai:demo-private", "44"}));
  EXPECT_EQ(items[1].sender, "You");
  EXPECT_EQ(items[2].sender, "Mirelo");  // sender id 1, but an assistant item
  EXPECT_EQ(items[3].question, "Help me prepare a short check-in for the team.");
}

}  // namespace
}  // namespace mirelo::app
