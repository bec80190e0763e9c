/*
 * Tests message actions on a fixture with one loaded Smart conversation, c1, among conversations
 * that are or are not forward targets. Expected items are looked up through readable_items, the
 * same source the actions read, so overlays can be compared with the real item. Requests land in
 * the RecordingChat's sent list. The tests cover opening by reference, the reaction and forward
 * overlays, the target filter, and the requests or refusals when a forward or reaction is sent.
 */
#include "app/message_actions.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/composer.hpp"
#include "app/readable_items.hpp"
#include "support/recording_chat.hpp"

namespace mirelo::app {
namespace {

using nlohmann::json;

// Reaction choices at indexes 0, 1 and 5 of the emoji list; the cases below show 5 is the last,
// which index 9 clamps to.
const char* const kThumbsUp = "\U0001F44D";
const char* const kHeart = "\u2764\uFE0F";
const char* const kCheck = "\u2705";

// Builds a Smart conversation record. update lets extra overwrite keys, which is how c7 becomes
// private and c8's title becomes null.
json conversation(const char* id, const char* title, json extra = json::object()) {
  json record = {{"id", id}, {"title", title}, {"mode", "smart"}};
  record.update(extra);
  return record;
}

// The selected Smart conversation c1 with messages of every forwardable and
// unforwardable sort, among conversations that are and are not targets.
struct MessageActions : ::testing::Test, mirelo::testing::RecordingChat {
  MessageActions() {
    // The records cover each target rule. A timestamp in archived_at excludes c3, but an empty one
    // keeps c4. Boolean document_chat excludes c5, but the string "true" keeps c6. Private c7 is
    // excluded. c8 has a null title and takes the other member's name, Zoë.
    app.conversations = {
        conversation("c1", "Plans"),
        conversation("c2", "Design Group"),
        conversation("c3", "Old", {{"archived_at", "2024-01-01T00:00:00Z"}}),
        conversation("c4", "Blank archive", {{"archived_at", ""}}),
        conversation("c5", "Docs", {{"document_chat", true}}),
        conversation("c6", "Doc notes", {{"document_chat", "true"}}),
        conversation("c7", "Secret", {{"mode", "private"}}),
        conversation("c8", "", {{"title", nullptr}, {"archived_at", nullptr},
                                {"members", json::array({{{"user", {{"id", 1}}}},
                                                         {{"user", {{"id", 2}, {"display_name", "Zo\u00EB"}}}}})}}),
    };
    // Messages in c1: 7 is padded text, 8 has attachments only, 9 is blank, 10 holds a protected
    // credential, and 11 is edited and has a thumbs-up from user 1. AI answer 5 comes at 10:01.
    ConversationSync& sync = app.conversation_sync["c1"];
    sync.loaded = true;
    add(7, {{"text", "  hello  "}});
    add(8, {{"text", ""}, {"attachments", json::array({{{"id", "f"}}})}});
    add(9, {{"text", "   "}});
    add(10, {{"text", "secret"}, {"protected_credential", {{"kind", "password"}}}});
    add(11, {{"text", "liked"}, {"edit_version", 4},
             {"reactions", json::array({{{"emoji", kThumbsUp}, {"count", 1}, {"user_ids", json::array({1})}}})}});
    sync.ai_history = {json{{"id", 5}, {"answer", "private"}, {"created_at", "2024-05-01T10:01:00Z"}}};
  }

  // Stamps each message at 10:00 plus (10 + id) seconds, e.g. id 7 at 10:00:17. This makes
  // readable order follow id: 7 at position 0 through 11 at 4, and the AI answer at 10:01 at 5.
  void add(std::int64_t id, json record) {
    record["id"] = id;
    record["created_at"] = "2024-05-01T10:00:" + std::to_string(10 + id) + "Z";
    app.conversation_sync["c1"].messages.insert_or_assign(id, std::move(record));
  }

  // Falls back to a bare item with only the id, so a test can put a message that does not exist,
  // such as "99", into an overlay.
  ReadableItem item(const std::string& id) {
    for (ReadableItem& candidate : readable_items(app)) {
      if (candidate.id == id) return candidate;
    }
    return ReadableItem{id, "", "", "", std::nullopt, json::object(), false};
  }

  std::vector<std::string> target_ids() {
    std::vector<std::string> ids;
    for (const json& target : forward_targets(app)) ids.push_back(target["id"]);
    return ids;
  }

  template <class O>
  bool overlay_is() const {
    return app.overlay && std::holds_alternative<O>(*app.overlay);
  }
};

TEST_F(MessageActions, OpenReferenceOpensTheReaderAtTheTop) {
  struct Case {
    std::string_view reference;
    std::optional<std::size_t> position;
  };
  // Leading '#' characters are stripped and "ai:" selects an AI answer. Positions follow readable
  // order, so #11 is 4 and ai:5 is 5. "07", "4 2", an empty reference and a bare "ai:" match
  // nothing, and a bare "5" does not reach the AI answer.
  const Case cases[] = {
      {"7", 0}, {"##7", 0}, {"#11", 4}, {"ai:5", 5}, {"#ai:5", 5},
      {"07", std::nullopt}, {"4 2", std::nullopt}, {"", std::nullopt}, {"ai:", std::nullopt}, {"5", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    app.overlay = overlays::Messages{};
    app.message_index = 3;
    app.reader_scroll = 40;
    app.reader_at_bottom = true;
    set_status(app, "", false);
    bool opened = open_reference(app, c.reference);
    EXPECT_EQ(opened, c.position.has_value());
    // A miss leaves the Messages overlay and its index unchanged and reports
    // kUnknownReferenceError as an error.
    if (!c.position) {
      EXPECT_EQ(app.overlay, Overlay(overlays::Messages{}));
      EXPECT_EQ(app.status, kUnknownReferenceError);
      EXPECT_TRUE(app.status_is_error);
      EXPECT_EQ(app.message_index, 3u);
      continue;
    }
    ASSERT_TRUE(overlay_is<overlays::Reader>());
    const ReadableItem& shown = std::get<overlays::Reader>(*app.overlay).item;
    EXPECT_EQ(shown, item(shown.id));
    EXPECT_EQ(shown.id, std::string(c.reference.substr(c.reference.find_first_not_of('#'))));
    EXPECT_EQ(app.message_index, *c.position);
    EXPECT_EQ(app.reader_scroll, 0);
    EXPECT_FALSE(app.reader_at_bottom);
  }
}

TEST_F(MessageActions, ReactionOverlayOpensOnTheItemToActOn) {
  open_reaction_overlay(app);
  EXPECT_EQ(app.overlay, std::nullopt);
  EXPECT_EQ(app.status, "Select a message with \u2191\u2193 first.");

  // Opening resets reaction_index and the shared prompt so state from a previous overlay does not
  // leak in.
  app.selected_message_id = "7";
  app.reaction_index = 4;
  app.prompt = Draft{"abc", 3};
  open_reaction_overlay(app);
  ASSERT_TRUE(overlay_is<overlays::Reaction>());
  EXPECT_EQ(std::get<overlays::Reaction>(*app.overlay).item, item("7"));
  EXPECT_EQ(app.reaction_index, 0u);
  EXPECT_EQ(app.prompt, Draft{});

  // A private answer takes no reactions: its reason instead of the overlay.
  app.overlay.reset();
  app.selected_message_id = "ai:5";
  open_reaction_overlay(app);
  EXPECT_EQ(app.overlay, std::nullopt);
  EXPECT_TRUE(app.status.starts_with("Only you answers stay private.")) << app.status;
}

TEST_F(MessageActions, ForwardOverlayRefusesWhatIsNotReadableSharedText) {
  // Attachments only, whitespace only and a protected credential are refused with a notice, not an
  // error.
  for (const char* id : {"8", "9", "10"}) {
    SCOPED_TRACE(id);
    app.selected_message_id = id;
    open_forward_overlay(app);
    EXPECT_EQ(app.overlay, std::nullopt);
    EXPECT_EQ(app.status, kNotForwardableNotice);
    EXPECT_FALSE(app.status_is_error);
  }

  app.selected_message_id = "7";
  app.prompt = Draft{"zz", 2};
  app.forward_index = 3;
  open_forward_overlay(app);
  ASSERT_TRUE(overlay_is<overlays::ForwardText>());
  EXPECT_EQ(std::get<overlays::ForwardText>(*app.overlay).item, item("7"));
  EXPECT_EQ(app.prompt, Draft{});  // the filter starts empty
  EXPECT_EQ(app.forward_index, 0u);
}

TEST_F(MessageActions, ForwardOverlayNeedsATarget) {
  // Only c1 is left as a possible target, and it is a document chat now.
  app.conversations.resize(1);
  app.conversations[0]["document_chat"] = true;
  app.selected_message_id = "7";
  open_forward_overlay(app);
  EXPECT_EQ(app.overlay, std::nullopt);
  EXPECT_EQ(app.status, kNoForwardTargetsNotice);
  EXPECT_FALSE(app.status_is_error);
}

TEST_F(MessageActions, ForwardTargetsAreOpenSmartConversationsMatchingTheFilter) {
  struct Case {
    std::string_view prompt;
    std::vector<std::string> ids;
  };
  // The filter matches letters in order, not a substring: "dsg" matches "design group", and "o"
  // matches c2, c6 and c8. "Old" finds nothing because c3 is archived.
  const Case cases[] = {
      {"", {"c1", "c2", "c4", "c6", "c8"}},  // the selected conversation too
      {"dsg", {"c2"}},
      {"  DSG\t", {"c2"}},                   // trimmed and lower-cased
      {"ZO\u00CB", {"c8"}},                  // a direct chat's title is the other member's name
      {"o", {"c2", "c6", "c8"}},
      {"Old", {}},
      {"zz", {}},
  };
  for (const Case& c : cases) {
    app.prompt = Draft{std::string(c.prompt), c.prompt.size()};
    EXPECT_EQ(target_ids(), c.ids) << c.prompt;
  }

  // The lazy walk: each call gives the next match at or after its position.
  EXPECT_EQ(filter_conversations(0, app, ""), 0u);
  // Positions index app.conversations; 2, 4 and 6 are c3, c5 and c7, so each call jumps to the
  // next target, and 8 is past the end.
  EXPECT_EQ(filter_conversations(2, app, ""), 3u);
  EXPECT_EQ(filter_conversations(4, app, ""), 5u);
  EXPECT_EQ(filter_conversations(6, app, ""), 7u);
  EXPECT_EQ(filter_conversations(8, app, ""), std::nullopt);
  EXPECT_EQ(filter_conversations(0, app, "group"), 1u);
  EXPECT_EQ(filter_conversations(2, app, "group"), std::nullopt);
}

TEST_F(MessageActions, ForwardSendsTheRequestAndClosesTheOverlay) {
  struct Case {
    std::string id;
    json version;      // source_version sent
    json source_text;  // source_text sent
  };
  // Only a non-negative integer edit_version is sent as source_version. -1, 2.5 and "3" all send
  // 0, as does a missing one.
  add(12, {{"text", "v"}, {"edit_version", -1}});
  add(13, {{"text", "v"}, {"edit_version", 2.5}});
  add(14, {{"text", "v"}, {"edit_version", "3"}});
  const Case cases[] = {
      {"7", 0, "  hello  "},  // no edit_version; the text unchanged
      {"11", 4, "liked"},
      {"12", 0, "v"},
      {"13", 0, "v"},
      {"14", 0, "v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    sent.clear();
    app.in_flight_foreground = 0;
    app.overlay = overlays::ForwardText{item(c.id)};
    forward_to_conversation(app, requests, "c2");
    ASSERT_EQ(sent.size(), 1u);
    const WorkerRequest& request = sent[0];
    EXPECT_EQ(request.conversation_id, "c2");
    EXPECT_EQ(request.kind, "forward");
    EXPECT_EQ(request.path, "chats/c1/messages/" + c.id + "/forward/");
    EXPECT_EQ(request.argument, "forward:c1:" + c.id + ":c2");
    EXPECT_EQ(request.method, HttpMethod::Post);
    EXPECT_EQ(request.lane, RequestLane::Foreground);
    ASSERT_TRUE(request.body);
    // client_message_id is generated, so only its type is checked before the rest of the body is
    // compared exactly.
    json body = *request.body;
    EXPECT_TRUE(body["client_message_id"].is_string());
    body.erase("client_message_id");
    EXPECT_EQ(body, (json{{"target_chat_id", "c2"}, {"source_version", c.version}, {"source_text", c.source_text}}));
    EXPECT_EQ(app.overlay, std::nullopt);
    EXPECT_EQ(app.in_flight_foreground, 1u);
  }
}

TEST_F(MessageActions, ForwardRefusalsKeepTheOverlay) {
  struct Case {
    const char* what;
    std::string item_id;
    std::string target;
    std::string prompt;
    std::size_t in_flight;
    std::string status;
  };
  // Every refusal is a notice rather than an error: the overlay stays as it was, nothing is sent
  // and no pending send is recorded. The target must be a listed, open Smart conversation matching
  // the current filter; c1 under "dsg" is refused.
  const Case cases[] = {
      {"busy", "7", "c2", "", 1, kBusyNotice},
      {"archived target", "7", "c3", "", 0, kChooseForwardTargetNotice},
      {"private target", "7", "c7", "", 0, kChooseForwardTargetNotice},
      {"unknown target", "7", "nope", "", 0, kChooseForwardTargetNotice},
      {"target outside the filter", "7", "c1", "dsg", 0, kChooseForwardTargetNotice},
      {"protected", "10", "c2", "", 0, kOnlyTextForwardedNotice},
      {"attachments only", "8", "c2", "", 0, kOnlyTextForwardedNotice},
      {"gone", "99", "c2", "", 0, "This message is no longer available. Choose another shared message."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sent.clear();
    app.in_flight_foreground = c.in_flight;
    app.prompt = Draft{c.prompt, c.prompt.size()};
    app.overlay = overlays::ForwardText{item(c.item_id)};
    const Overlay before = *app.overlay;
    forward_to_conversation(app, requests, c.target);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(app.status, c.status);
    EXPECT_FALSE(app.status_is_error);
    EXPECT_EQ(app.overlay, before);
    EXPECT_TRUE(app.pending_sends.empty());
  }
}

TEST_F(MessageActions, ForwardAndReactionStayOpenWhenTheRequestIsRefused) {
  for (bool demo : {true, false}) {
    SCOPED_TRACE(demo ? "demo" : "signed out");
    // A demo App and a signed-out connection each refuse with their own status, and neither the
    // forward overlay nor the reaction overlay closes.
    app.demo = demo;
    app.connection_state = demo ? ConnectionState::Connected : ConnectionState::SignInRequired;
    app.overlay = overlays::ForwardText{item("7")};
    forward_to_conversation(app, requests, "c2");
    EXPECT_TRUE(overlay_is<overlays::ForwardText>());
    EXPECT_EQ(app.status, demo ? kDemoRequestNotice : kSignedOutRequestError);

    app.overlay = overlays::Reaction{item("7")};
    send_reaction(app, requests);
    EXPECT_TRUE(overlay_is<overlays::Reaction>());
    EXPECT_TRUE(sent.empty());
  }
}

TEST_F(MessageActions, ReactionAddsOrRemovesTheHighlightedEmoji) {
  struct Case {
    std::string item_id;
    std::size_t index;
    const char* emoji;
    bool active;
  };
  // The Put body carries the emoji and whether the reaction becomes active.
  const Case cases[] = {
      {"7", 0, kThumbsUp, true},
      {"11", 0, kThumbsUp, false},  // the user already has it: removed
      {"11", 1, kHeart, true},
      {"11", 5, kCheck, true},
      {"11", 9, kCheck, true},      // past the end: the last emoji
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item_id + " " + std::to_string(c.index));
    sent.clear();
    app.in_flight_foreground = 0;
    app.reaction_index = c.index;
    app.overlay = overlays::Reaction{item(c.item_id)};
    send_reaction(app, requests);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (WorkerRequest{"c1", "reaction", "chats/c1/messages/" + c.item_id + "/reactions/", "",
                                      json{{"emoji", c.emoji}, {"active", c.active}}, HttpMethod::Put,
                                      RequestLane::Foreground}));
    EXPECT_EQ(app.overlay, std::nullopt);
  }
}

TEST_F(MessageActions, ReactionWaitsForTheCurrentRequest) {
  app.in_flight_foreground = 1;
  app.overlay = overlays::Reaction{item("7")};
  send_reaction(app, requests);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(app.status, kBusyNotice);
  EXPECT_FALSE(app.status_is_error);
  EXPECT_TRUE(overlay_is<overlays::Reaction>());

  // An item that has gone since the overlay opened reports it and sends nothing.
  app.in_flight_foreground = 0;
  // "99" is the fixture's placeholder item for a message that does not exist.
  app.overlay = overlays::Reaction{item("99")};
  send_reaction(app, requests);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(app.status, "This message is no longer available. Choose another shared message.");
  EXPECT_TRUE(overlay_is<overlays::Reaction>());
}

// The forward's client id rests on the composer's client_message_id_for.
TEST_F(MessageActions, ForwardRepeatsItsIdForTheSameMessageAndTarget) {
  // Clears in_flight_foreground before each forward so the busy check does not refuse the repeat.
  // Returns the client_message_id the request carried.
  auto forward = [&](const std::string& id, const char* target) {
    app.in_flight_foreground = 0;
    app.overlay = overlays::ForwardText{item(id)};
    forward_to_conversation(app, requests, target);
    return (*sent.back().body)["client_message_id"].get<std::string>();
  };
  const std::string first = forward("7", "c2");
  EXPECT_EQ(first.size(), 36u);
  EXPECT_EQ(forward("7", "c2"), first);
  // The pending send is keyed by the request argument. It pairs a canonical body (message, source,
  // target, text and version, null here because 7 has no edit_version) with the client id, and an
  // identical body reuses that id.
  EXPECT_EQ(app.pending_sends["forward:c1:7:c2"],
            std::make_pair(std::string(R"({"message":"7","source":"c1","target":"c2","text":"  hello  ","version":null})"),
                           first));
  EXPECT_NE(forward("7", "c4"), first);  // another target, another key

  // Changing the text changes that body, so the same message and target get a new id.
  json edited = app.conversation_sync["c1"].messages.find(7)->second;
  edited["text"] = "edited";
  app.conversation_sync["c1"].messages.insert_or_assign(7, std::move(edited));
  EXPECT_NE(forward("7", "c2"), first);  // an edited message is another body
}

}  // namespace
}  // namespace mirelo::app
