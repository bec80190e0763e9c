/*
 * Checks the App state model. It covers the starting fields when signed in and in demo mode,
 * selection by index, cleaning of status text, the injectable clock, the order of overlay kinds,
 * and the sample workspace. The constructor's second argument turns on demo mode, which loads the
 * sample workspace at once. Status text can be owned by the connection state or set directly, and
 * status_from_connection records which.
 */
#include "app/app_state.hpp"

#include <gtest/gtest.h>

#include "app/sample_workspace.hpp"

namespace mirelo::app {
namespace {

using nlohmann::json;

TEST(AppNew, SignedInStateStartsConnecting) {
  // A signed-in app starts with no conversations and no user id, and its status comes from the
  // connection.
  App app("Ana", false);
  EXPECT_TRUE(app.conversations.empty());
  EXPECT_EQ(app.status, "Connecting to Mirelo\u2026");
  EXPECT_FALSE(app.status_is_error);
  EXPECT_TRUE(app.status_from_connection);
  EXPECT_EQ(app.connection_state, ConnectionState::Connecting);
  EXPECT_EQ(app.in_flight_foreground + app.in_flight_background, 0u);
  EXPECT_EQ(app.user_id, "");
  EXPECT_EQ(app.display_name, "Ana");
  EXPECT_FALSE(app.overlay.has_value());
  EXPECT_EQ(app.selected_conversation_record(), nullptr);
  EXPECT_EQ(app.selected_conversation_id(), "");
}

TEST(AppNew, DemoStateHoldsTheSampleWorkspace) {
  // Demo mode holds four sample conversations, selects "demo", shows no status and uses user id
  // "1". Only "demo" has sync state, already loaded and with nothing older to fetch.
  App app("Explorer", true);
  ASSERT_EQ(app.conversations.size(), 4u);
  EXPECT_EQ(app.selected_conversation_id(), "demo");
  EXPECT_EQ(app.status, "");
  EXPECT_EQ(app.user_id, "1");
  EXPECT_TRUE(app.demo);
  // The connection state stays Connecting even in demo mode.
  EXPECT_EQ(app.connection_state, ConnectionState::Connecting);
  ASSERT_EQ(app.conversation_sync.size(), 1u);
  const ConversationSync& sync = app.conversation_sync.at("demo");
  EXPECT_TRUE(sync.loaded);
  EXPECT_FALSE(sync.has_older);
}

TEST(AppState, SelectionPastTheEndSelectsNothing) {
  App app("Explorer", true);
  // Index 3 is the last of four conversations. Index 4 is one past the end and gives null and ""
  // instead of reading out of range, and an empty list at index 0 gives the same.
  app.selected_conversation = 3;
  EXPECT_EQ(app.selected_conversation_id(), "private");
  app.selected_conversation = 4;
  EXPECT_EQ(app.selected_conversation_record(), nullptr);
  EXPECT_EQ(app.selected_conversation_id(), "");
  app.conversations.clear();
  app.selected_conversation = 0;
  EXPECT_EQ(app.selected_conversation_id(), "");
}

TEST(SetStatus, CleansTheTextAndTakesItFromTheConnection) {
  App app("Ana", false);
  // The input mixes ESC, DEL, the C1 byte pair \xc2\x9b, CR and a tab. Cleaning drops ESC, DEL,
  // the C1 character and CR, but keeps the "[31m" text, the newline and the tab. A status set here
  // is no longer the connection's.
  set_status(app, "Sent\x1b[31m \x7f\xc2\x9bnow\r\n\tok", false);
  EXPECT_EQ(app.status, "Sent[31m now\n\tok");
  EXPECT_FALSE(app.status_is_error);
  EXPECT_FALSE(app.status_from_connection);

  // set_error_status raises the error flag, and a later plain status lowers it again.
  set_error_status(app, "Could not send");
  EXPECT_EQ(app.status, "Could not send");
  EXPECT_TRUE(app.status_is_error);

  set_status(app, "", false);
  EXPECT_EQ(app.status, "");
  EXPECT_FALSE(app.status_is_error);
}

TEST(AppState, ClockIsInjectable) {
  MonotonicTime t{std::chrono::seconds(100)};
  // The clock lambda reads t by reference, so moving t forward 3 seconds moves app.now() to 103 s.
  // Without it the app reads MonotonicClock.
  App app("Ana", false, [&t] { return t; });
  EXPECT_EQ(app.now(), t);
  t += std::chrono::seconds(3);
  EXPECT_EQ(app.now(), MonotonicTime{std::chrono::seconds(103)});
  App real("Ana", false);
  MonotonicTime before = MonotonicClock::now();
  EXPECT_GE(real.now(), before);
}

TEST(Overlay, KindsFollowTheDeclaredOrder) {
  ReadableItem item{.id = "42", .sender = "You", .text = "hi", .created_at = "",
                    .question = std::nullopt, .raw = json::object(), .is_private = false};
  // One overlay of each alternative, listed in OverlayKind order. Each position must match
  // overlay_kind, so reordering the variant or the enum fails here.
  const std::vector<Overlay> all = {
      overlays::Help{}, overlays::Commands{}, overlays::Search{}, overlays::NewConversation{},
      overlays::Arguments{"/rename"}, overlays::Confirm{WorkerRequest{}}, overlays::Messages{},
      overlays::Reader{item}, overlays::MessageActions{item}, overlays::Reaction{item},
      overlays::ForwardText{item}};
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(overlay_kind(all[i])), i);
    // Messages and every kind after it are item overlays. Only the kinds after Messages hold a
    // ReadableItem, and overlay_item returns a pointer to it; earlier kinds give null.
    EXPECT_EQ(is_item_overlay(all[i]), i >= static_cast<std::size_t>(OverlayKind::Messages)) << i;
    const ReadableItem* held = overlay_item(all[i]);
    if (i > static_cast<std::size_t>(OverlayKind::Messages)) {
      ASSERT_NE(held, nullptr) << i;
      EXPECT_EQ(*held, item);
    } else {
      EXPECT_EQ(held, nullptr) << i;
    }
  }
}

TEST(SampleWorkspace, RecordsAreExact) {
  App app("Explorer", true);
  // Whole records are compared, so any extra field fails.
  EXPECT_EQ(app.conversations[0], json::parse(R"({"id":"demo","title":"Workbench Edition","mode":"smart"})"));
  EXPECT_EQ(app.conversations[1], json::parse(R"({"id":"design","title":"Design studio","mode":"smart"})"));
  EXPECT_EQ(app.conversations[2], json::parse(R"({"id":"team","title":"Friday shipping","mode":"smart"})"));
  EXPECT_EQ(app.conversations[3],
            json::parse(R"({"id":"private","title":"Private conversation","mode":"private"})"));

  // The sample sync starts at id 0 with empty after-markers.
  const ConversationSync& sync = app.conversation_sync.at("demo");
  EXPECT_EQ(sync.next_after_id, 0);
  EXPECT_EQ(sync.message_after + sync.assistant_after + sync.reaction_after, "");
  ASSERT_EQ(sync.messages.size(), 4u);
  // Builds the shared fields, then update() merges each message's extras, such as reactions or the
  // assistant kind.
  auto expect_message = [&](std::int64_t id, const char* sender, const char* at,
                            std::string_view text, json extra) {
    json want = {{"id", id}, {"sender", json::parse(sender)}, {"created_at", at},
                 {"text", text}};
    want.update(extra);
    EXPECT_EQ(sync.messages.at(id), want) << id;
  };
  expect_message(41, R"({"id":2,"display_name":"Brin"})", "2026-10-15T14:20:00Z",
                 sample::kTextA, json::object());
  expect_message(42, R"({"id":1,"display_name":"You"})", "2026-10-15T14:21:00Z",
                 sample::kTextB, json{{"reactions", json::parse(R"([{"emoji":"👍","count":2}])")}});
  expect_message(43, R"({"id":1,"display_name":"You"})", "2026-10-15T14:22:00Z",
                 sample::kTextC, json{{"kind", "assistant"}, {"assistant_name", "Mirelo"}});
  expect_message(44, R"({"id":3,"display_name":"Tove"})", "2026-10-15T14:24:00Z",
                 sample::kTextD, json::object());

  ASSERT_EQ(sync.ai_history.size(), 1u);
  EXPECT_EQ(sync.ai_history[0],
            (json{{"id", "demo-private"}, {"assistant_name", "Mirelo"}, {"shared", false},
                  {"prompt", "Help me prepare a short check-in for the team."},
                  {"answer", sample::kTextE}, {"created_at", "2026-10-15T14:23:00Z"}}));
  // These type checks catch values that are equal in meaning but stored as another JSON type.
  EXPECT_TRUE(sync.ai_history[0]["shared"].is_boolean());
  EXPECT_TRUE(sync.messages.at(41)["sender"]["id"].is_number_integer());
}

TEST(SampleWorkspace, TextsCarryTypographicApostrophes) {
  // Texts B and D use the typographic apostrophe U+2019 and no ASCII apostrophe.
  for (std::string_view text : {sample::kTextB, sample::kTextD}) {
    EXPECT_EQ(text.find('\''), std::string_view::npos);
    EXPECT_NE(text.find("\u2019"), std::string_view::npos);
  }
  // The sample texts keep their Markdown: a fenced sh block in B and a level-two heading that
  // opens C.
  EXPECT_NE(sample::kTextB.find("```sh\nmirelo --theme daylight\n```"), std::string_view::npos);
  EXPECT_TRUE(sample::kTextC.starts_with("## Ready for the final pass\n\n"));
}

TEST(SampleWorkspace, ReplacesAnExistingDemoEntry) {
  App app("Explorer", false);
  // Loading replaces the whole "demo" entry, so next_after_id goes from 99 back to 0. Other
  // conversations' entries are kept, and the call works in a non-demo app as well.
  app.conversation_sync["demo"].next_after_id = 99;
  app.conversation_sync["other"].loaded = true;
  load_sample_workspace(app);
  EXPECT_EQ(app.conversation_sync.at("demo").next_after_id, 0);
  EXPECT_EQ(app.conversation_sync.at("demo").messages.size(), 4u);
  EXPECT_TRUE(app.conversation_sync.at("other").loaded);
}

}  // namespace
}  // namespace mirelo::app
