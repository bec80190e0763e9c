/*
 * Tests how the app applies worker replies. The areas covered are reconnect back-off, connection
 * state, ownership of the status line and in-flight settling. Merging message pages and cursors is
 * covered too, along with the conversation list with its selection and draft. The per-kind effects
 * of rename, search, send, forward, upload and logout are also checked. Most tests drive
 * ChatScenario: they list conversations, tick to send a poll round, then answer by kind, or call
 * respond with a hand-made WorkerRequest. The bool these calls return says whether a redraw is
 * needed. Loaded gives a common start in which "7" has its first page.
 */
#include "app/responses.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/readable_items.hpp"
#include "support/chat_scenario.hpp"
#include "support/temp_folder.hpp"

namespace mirelo::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChatScenario;
using testing::Reply;
using testing::conversation;
using testing::http_failure;
using testing::local_failure;
using testing::message;
using testing::page;
using testing::transport_failure;

// The exact status texts expected after a transport failure and after a 401.
constexpr const char* kTransport = "Could not reach Mirelo. Your draft is safe; reconnecting…";
constexpr const char* kSignedOut = "Session expired or revoked. Run `mirelo login` again. Your draft is safe.";

// Path "p/" and POST are placeholders. The argument carries the command text that replies compare
// with drafts and pending sends, and the lane defaults to foreground.
WorkerRequest request(std::string conversation_id, std::string kind, std::string argument = "",
                      RequestLane lane = RequestLane::Foreground) {
  return WorkerRequest{std::move(conversation_id), std::move(kind), "p/", std::move(argument), std::nullopt,
                       HttpMethod::Post, lane};
}

// A scenario with conversations "7" (selected) and "8", the first page of
// "7" loaded with messages 41 and 42.
struct Loaded {
  ChatScenario s;
  // Answers both requests of the first round, leaving has_older true and the next id at 43.
  Loaded() {
    s.list({conversation("7", "Design"), conversation("8", "Ops")});
    s.tick();
    s.reply("messages", page({message(41, "a", "2024-05-01T10:00:00Z"), message(42, "b", "2024-05-01T10:01:00Z")},
                             json{{"has_older", true}, {"next_after_id", 43}}));
    s.reply("ai-history", json::array());
  }
  ConversationSync& sync() { return s.app.conversation_sync["7"]; }
};

// Each round moves 60s past any deadline, starts and fails in transport. The attempt count rises
// by one and the delay doubles from 3s: 3, 6, 12, 24, then stays capped at 30. A success resets
// the attempts and deadline and connects, so the next failure starts again at 3s.
TEST(ReconnectBackOff, DelaysGrowToThirtySecondsAndASuccessResetsThem) {
  ChatScenario s;
  const std::vector<int> delays = {3, 6, 12, 24, 30, 30};
  for (std::size_t i = 0; i < delays.size(); ++i) {
    s.advance(60s);  // past any deadline
    s.start();
    s.fail(transport_failure());
    EXPECT_EQ(s.app.reconnect_attempts, i + 1);
    ASSERT_TRUE(s.app.reconnect_deadline);
    EXPECT_EQ(*s.app.reconnect_deadline - s.now(), std::chrono::seconds(delays[i])) << i;
    EXPECT_EQ(s.app.connection_state, ConnectionState::Reconnecting);
  }
  s.start();
  s.reply(json::array());
  EXPECT_EQ(s.app.connection_state, ConnectionState::Connected);
  EXPECT_EQ(s.app.reconnect_attempts, 0u);
  EXPECT_FALSE(s.app.reconnect_deadline);
  s.start();
  s.fail(transport_failure());
  EXPECT_EQ(*s.app.reconnect_deadline - s.now(), 3s);
}

// A transport failure 2s into a 3s delay counts no attempt and keeps the deadline. It still sets
// kTransport as an error owned by the connection, and returns true. One second later, at the
// deadline, a failure counts again.
TEST(ReconnectBackOff, AFailureDuringTheDelayCountsNothing) {
  ChatScenario s;
  s.start();
  s.start();
  s.fail(transport_failure());
  const MonotonicTime deadline = *s.app.reconnect_deadline;
  // Clears the status so the assertions show that the uncounted failure sets it again.
  set_status(s.app, "", false);
  s.advance(2s);
  EXPECT_TRUE(s.fail(transport_failure()));
  EXPECT_EQ(s.app.reconnect_attempts, 1u);
  EXPECT_EQ(*s.app.reconnect_deadline, deadline);
  EXPECT_EQ(s.app.status, kTransport);
  EXPECT_TRUE(s.app.status_is_error);
  EXPECT_TRUE(s.app.status_from_connection);

  // At the deadline itself the failure counts again.
  s.advance(1s);
  s.start();
  s.fail(transport_failure());
  EXPECT_EQ(s.app.reconnect_attempts, 2u);
}

// A failed messages request makes the state Reconnecting, and a success in the same round does not
// undo it. A tick at 2999ms sends nothing, and one at 3000ms sends the full round and clears
// background_failure_seen. The first success afterwards connects and clears the connection's
// status.
TEST(ReconnectBackOff, PollingWaitsForTheDeadlineAndResumes) {
  Loaded f;
  ChatScenario& s = f.s;
  s.take_sent();
  s.tick();
  s.fail("messages", transport_failure());
  s.reply("ai-history", json::array());  // same round: not proof of a connection
  EXPECT_EQ(s.app.connection_state, ConnectionState::Reconnecting);
  s.advance(2999ms);
  s.take_sent();
  s.tick();
  EXPECT_TRUE(s.sent().empty());
  s.advance(1ms);
  s.tick();
  ASSERT_EQ(s.sent().size(), 2u);
  EXPECT_FALSE(s.app.background_failure_seen);
  s.reply("messages", page({}));
  EXPECT_EQ(s.app.connection_state, ConnectionState::Connected);
  EXPECT_EQ(s.app.status, "");
}

// A background failure marks the round. Later background successes of that round still merge their
// data but leave the state Reconnecting. A foreground success such as a rename connects.
TEST(ConnectionState, BackgroundAnswersOfAFailedRoundDoNotConnect) {
  Loaded f;
  ChatScenario& s = f.s;
  s.tick();
  s.fail("ai-history", transport_failure());
  EXPECT_TRUE(s.app.background_failure_seen);
  s.reply("messages", page({message(43, "c", "2024-05-01T10:02:00Z")}));
  EXPECT_EQ(s.app.connection_state, ConnectionState::Reconnecting);
  EXPECT_TRUE(s.app.conversation_sync["7"].messages.contains(43));  // merged all the same
  s.respond(request("7", "rename", "/rename x"), conversation("7", "x"));
  EXPECT_EQ(s.app.connection_state, ConnectionState::Connected);
}

// A 401 moves to SignInRequired, which later replies never leave. Successes still merge data, and
// a transport failure neither counts an attempt nor changes the status. Neither a tick nor Ctrl+L
// sends anything.
TEST(ConnectionState, SignedOutIsNeverLeft) {
  Loaded f;
  ChatScenario& s = f.s;
  s.tick();
  EXPECT_TRUE(s.fail("messages", http_failure(401, "Unauthorized")));
  EXPECT_EQ(s.app.connection_state, ConnectionState::SignInRequired);
  EXPECT_EQ(s.app.status, kSignedOut);
  EXPECT_TRUE(s.app.status_is_error);

  s.reply("ai-history", json::array({json{{"id", "p"}, {"answer", "x"}}}));
  EXPECT_EQ(s.app.connection_state, ConnectionState::SignInRequired);
  EXPECT_EQ(s.app.conversation_sync["7"].ai_history.size(), 1u);
  EXPECT_EQ(s.app.status, kSignedOut);

  s.respond(request("7", "messages", "", RequestLane::Background), std::unexpected(transport_failure()));
  EXPECT_EQ(s.app.status, kSignedOut);
  EXPECT_EQ(s.app.reconnect_attempts, 0u);
  EXPECT_EQ(s.app.connection_state, ConnectionState::SignInRequired);
  s.take_sent();
  s.tick();
  s.ctrl(U'l');
  EXPECT_TRUE(s.sent().empty());
}

// A transport failure replaces a non-error status or its own earlier error, but keeps an action's
// error. A success clears only text owned by the connection. A background HTTP error replaces only
// a non-error status. A foreground HTTP error replaces anything, with control characters stripped.
// A local failure is shown as is.
TEST(StatusLine, WhoMayReplaceWhat) {
  struct Case {
    const char* name;
    const char* status_before;
    bool error_before;
    bool from_connection_before;
    RequestLane lane;
    Reply result;
    const char* status_after;
    bool error_after;
  };
  const json ok = json::array();
  const std::vector<Case> cases = {
      {"transport replaces a notice", "note", false, false, RequestLane::Foreground, std::unexpected(transport_failure()),
       kTransport, true},
      {"transport keeps an action's error", "bad input", true, false, RequestLane::Background,
       std::unexpected(transport_failure()), "bad input", true},
      {"transport replaces its own error", "old", true, true, RequestLane::Background,
       std::unexpected(transport_failure()), kTransport, true},
      {"a success clears the connection's text", kTransport, true, true, RequestLane::Background, ok, "", false},
      {"a success keeps an action's error", "bad input", true, false, RequestLane::Background, ok, "bad input", true},
      {"a background HTTP error keeps an error", "bad input", true, false, RequestLane::Background,
       std::unexpected(http_failure(500, "Mirelo failed (500)")), "bad input", true},
      {"a background HTTP error replaces a notice", "note", false, false, RequestLane::Background,
       std::unexpected(http_failure(500, "Mirelo failed (500)")), "Mirelo failed (500)", true},
      {"a foreground HTTP error replaces an error", "bad input", true, false, RequestLane::Foreground,
       std::unexpected(http_failure(404, "Not found\x1b[2J")), "Not found[2J", true},
      {"a local failure is shown", "", false, false, RequestLane::Foreground,
       std::unexpected(local_failure("Could not read the file")), "Could not read the file", true},
  };
  for (const Case& c : cases) {
    ChatScenario s;
    s.app.status = c.status_before;
    s.app.status_is_error = c.error_before;
    s.app.status_from_connection = c.from_connection_before;
    // Each case applies one reply to a fresh scenario.
    s.respond(request("", "ai-history", "", c.lane), c.result);
    EXPECT_EQ(s.app.status, c.status_after) << c.name;
    EXPECT_EQ(s.app.status_is_error, c.error_after) << c.name;
  }
}

// A local failure proves nothing and leaves Connecting. An HTTP error shows the service was
// reached, so it connects and resets the attempts the transport failure counted.
TEST(ConnectionState, HttpErrorsProveTheConnectionButLocalFailuresDoNot) {
  ChatScenario s;
  s.respond(request("", "x"), std::unexpected(local_failure("no file")));
  EXPECT_EQ(s.app.connection_state, ConnectionState::Connecting);
  s.respond(request("", "x"), std::unexpected(transport_failure()));
  s.respond(request("", "x"), std::unexpected(http_failure(500)));
  EXPECT_EQ(s.app.connection_state, ConnectionState::Connected);
  EXPECT_EQ(s.app.reconnect_attempts, 0u);
}

// Each reply lowers only its own lane, by one.
TEST(InFlight, EachResponseSettlesItsLaneOnce) {
  ChatScenario s;
  s.app.in_flight_foreground = 1;
  s.app.in_flight_background = 2;
  s.respond(request("", "ai-history", "", RequestLane::Background), json::array());
  EXPECT_EQ(s.app.in_flight_background, 1u);
  EXPECT_EQ(s.app.in_flight_foreground, 1u);
  // A foreground change alone asks for a redraw (the busy hints change).
  EXPECT_TRUE(s.respond(request("", "ai-history"), json::array()));
  // The foreground count is already 0 and stays there, so nothing changed and no redraw is asked.
  EXPECT_FALSE(s.respond(request("", "ai-history"), json::array()));
  EXPECT_EQ(s.app.in_flight_foreground, 0u);
}

// Result entries without an integer id are dropped: 1.5, "44", a non-object and an id beyond
// int64. Message updates replace held records even when absent from results, and assistant updates
// add records, negative ids included. Reaction updates replace the reactions of loaded messages.
// An update for an unloaded message adds nothing. A poll page's has_older is ignored, and the call
// returns true because records changed.
TEST(MessagePages, MergeRecordsReactionsAndFlags) {
  Loaded f;
  ChatScenario& s = f.s;
  const json held42 = f.sync().messages.at(42);
  json edited = message(41, "a (edited)", "2024-05-01T10:00:00Z");
  edited["reactions"] = json::array({2});
  s.tick();
  EXPECT_TRUE(s.reply("messages", json{{"results", json::array({json{{"id", 1.5}}, json{{"id", "44"}}, "x",
                                                                  json{{"id", 18446744073709551615u}}})},
                                       {"message_updates", json::array({edited, held42})},
                                       {"assistant_updates", json::array({message(-3, "neg")})},
                                       {"reaction_updates", json::array({json{{"id", 42}, {"reactions", json::array({1})}},
                                                                         json{{"id", 41}}, json{{"id", 99}, {"reactions", 1}}})},
                                       {"has_older", false}}));
  const MessageStore& messages = f.sync().messages;
  std::vector<std::int64_t> ids;
  for (const auto& [id, record] : messages) ids.push_back(id);
  // Iteration yields the ids in ascending order, the new negative id first.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{-3, 41, 42}));
  EXPECT_EQ(messages.at(41)["text"], "a (edited)");
  EXPECT_EQ(messages.at(41).at("reactions"), json());  // an update without reactions clears them
  EXPECT_EQ(messages.at(42).at("reactions"), json::array({1}));
  EXPECT_TRUE(f.sync().has_older);  // only the first page and "older" pages say

  // Records equal to those held, and reactions of messages not loaded,
  // change nothing.
  s.reply("ai-history", json::array());
  s.tick();
  // Nothing differs from what is held, so the reply returns false and asks no redraw.
  EXPECT_FALSE(s.reply("messages", json{{"message_updates", json::array({messages.at(42)})},
                                        {"reaction_updates", json::array({json{{"id", 5}, {"reactions", json::array()}}})},
                                        {"next_after_id", 43}}));
}

// An integer next id is taken, a numeric text cursor becomes its decimal text and null becomes
// empty. An "older" page touches no cursor; it sets has_older and merges its message. A later poll
// page keeps the old next id when the new one is not an integer, empties the text cursors it
// lacks, and ignores has_older.
TEST(MessagePages, CursorsComeOnlyFromMessagesPages) {
  Loaded f;
  ChatScenario& s = f.s;
  s.tick();
  s.reply("messages", page({}, json{{"next_after_id", 57},
                                    {"message_next_after", "2024-05-01T10:00:00Z"},
                                    {"assistant_next_after", 12},
                                    {"reaction_next_after", nullptr}}));
  s.reply("ai-history", json::array());
  EXPECT_EQ(f.sync().next_after_id, 57);
  EXPECT_EQ(f.sync().message_after, "2024-05-01T10:00:00Z");
  EXPECT_EQ(f.sync().assistant_after, "12");
  EXPECT_EQ(f.sync().reaction_after, "");

  s.key(term::KeyEvent::key(term::KeyCode::PageUp));
  ASSERT_EQ(s.waiting().size(), 1u);
  EXPECT_EQ(s.waiting().front().path, "chats/7/messages/?before_id=41&limit=50");
  s.reply("older", page({message(40, "old", "2024-05-01T09:00:00Z")},
                        json{{"has_older", false}, {"next_after_id", 99}, {"message_next_after", "zzz"}}));
  EXPECT_EQ(f.sync().next_after_id, 57);
  EXPECT_EQ(f.sync().message_after, "2024-05-01T10:00:00Z");
  EXPECT_FALSE(f.sync().has_older);
  EXPECT_TRUE(f.sync().messages.contains(40));

  // A later "messages" page without cursors keeps the next id (not an
  // integer) and empties the text cursors.
  s.tick();
  s.reply("messages", page({}, json{{"next_after_id", "60"}, {"has_older", true}}));
  EXPECT_EQ(f.sync().next_after_id, 57);
  EXPECT_EQ(f.sync().message_after, "");
  EXPECT_FALSE(f.sync().has_older);
}

// A list reply keeps the selection on the same id at its new position, and falls to 0 when that id
// is gone. With no earlier list, the first Smart conversation is selected, or index 0 if there is
// none. An object's results array is used, and an object without one leaves the selection at 0.
TEST(ConversationList, SelectionFollowsTheConversation) {
  struct Case {
    const char* name;
    std::vector<json> before;
    std::size_t selected;
    json reply;
    std::size_t want;
  };
  const json a = conversation("1", "A", "private"), b = conversation("2", "B"), c = conversation("3", "C");
  const std::vector<Case> cases = {
      {"kept by id", {a, b, c}, 1, json::array({c, a, b}), 2},
      {"selected one gone", {a, b, c}, 2, json::array({b, a}), 0},
      {"none selected: the first Smart one", {}, 0, json::array({a, c, b}), 1},
      {"none selected, no Smart one", {}, 0, json::array({a}), 0},
      {"a results object", {}, 0, json{{"results", json::array({a, b})}}, 1},
      {"an object without results", {a, b}, 1, json{{"chats", json::array({c})}}, 0},
  };
  for (const Case& k : cases) {
    ChatScenario s;
    s.app.conversations = k.before;
    s.app.selected_conversation = k.selected;
    s.respond(request("", "chats", "", RequestLane::Background), k.reply);
    EXPECT_EQ(s.app.selected_conversation, k.want) << k.name;
  }
}

// An identical list redraws nothing on the background lane. On the foreground lane it clears the
// status and returns true once. A repeat returns false because the status is already empty.
TEST(ConversationList, AnUnchangedListRedrawsOnlyForTheForegroundStatus) {
  ChatScenario s;
  s.list({conversation("1", "A")});
  const json same = json::array({conversation("1", "A")});
  set_status(s.app, "Wait for the current request. Your draft is safe.", false);
  EXPECT_FALSE(s.respond(request("", "chats", "", RequestLane::Background), same));
  EXPECT_TRUE(s.respond(request("", "chats"), same));
  EXPECT_EQ(s.app.status, "");
  EXPECT_FALSE(s.respond(request("", "chats"), same));
}

// Text typed before any list exists sits under the empty key. When the list arrives it moves to
// the selected conversation, with the cursor at its end, and the empty entry is removed. A draft
// the conversation already holds wins, and the early text stays under the empty key.
TEST(ConversationList, TextTypedBeforeTheListArrivesMovesToTheSelectedDraft) {
  ChatScenario s;
  s.start();
  s.type("early");
  EXPECT_EQ(s.app.drafts[""].text, "early");
  s.reply(json::array({conversation("7", "Design")}));
  EXPECT_EQ(s.draft(), (Draft{"early", 5}));
  EXPECT_FALSE(s.app.drafts.contains(""));

  // A draft the conversation already holds is not overwritten.
  ChatScenario t;
  t.app.drafts["7"] = Draft{"mine", 4};
  t.type("early");
  t.list({conversation("7", "Design")});
  EXPECT_EQ(t.draft().text, "mine");
  EXPECT_EQ(t.app.drafts[""].text, "early");
}

// The created conversation is inserted first and selected. The overlay is closed, the scroll reset
// and the message selection dropped. With an item overlay open, the selection stays on "7", now at
// index 1, and the overlay stays.
TEST(ConversationList, CreatedConversationGoesFirst) {
  Loaded f;
  ChatScenario& s = f.s;
  s.app.overlay = overlays::NewConversation{};
  s.app.chat_scroll = 5;
  s.app.selected_message_id = "41";
  EXPECT_TRUE(s.respond(request("7", "create", "/new Plans"), conversation("9", "Plans")));
  EXPECT_EQ(s.app.selected_conversation_id(), "9");
  EXPECT_FALSE(s.app.overlay);
  EXPECT_EQ(s.app.chat_scroll, 0);
  EXPECT_FALSE(s.app.selected_message_id);
  EXPECT_EQ(s.app.status, "Smart conversation created");

  // With an item overlay open the selection stays where it was.
  s.app.selected_conversation = 1;  // "7"
  s.app.overlay = overlays::Messages{};
  s.respond(request("7", "create", "/new More"), conversation("10", "More"));
  EXPECT_EQ(s.app.selected_conversation_id(), "7");
  EXPECT_TRUE(s.app.overlay);
}

// The archived conversation is removed from the list. The selection keeps pointing at its own
// conversation when another one is removed; when the selected one itself goes, the index stays but
// is clamped into the shorter list. An id no longer listed changes nothing.
TEST(ConversationList, ArchiveKeepsTheSelectionOnItsConversation) {
  struct Case {
    const char* name;
    std::vector<std::string> ids;
    std::size_t selected;
    std::string archived;
    std::vector<std::string> want_ids;
    std::size_t want;
  };
  const std::vector<Case> cases = {
      {"the only one", {"1"}, 0, "1", {}, 0},
      {"the selected last one", {"1", "2", "3"}, 2, "3", {"1", "2"}, 1},
      {"the selected middle one", {"1", "2", "3"}, 1, "2", {"1", "3"}, 1},
      // The user moved to "3" before the reply for "1" came.
      {"another one before the selection", {"1", "2", "3", "4"}, 2, "1", {"2", "3", "4"}, 1},
      {"another one after the selection", {"1", "2", "3"}, 0, "3", {"1", "2"}, 0},
      {"one no longer listed", {"1", "2"}, 1, "9", {"1", "2"}, 1},
  };
  for (const Case& c : cases) {
    ChatScenario s;
    for (const std::string& id : c.ids) s.app.conversations.push_back(conversation(id, "T" + id));
    s.app.selected_conversation = c.selected;
    s.respond(request(c.archived, "archive", "/archive"), json{{"archived_at", "2024-05-01T10:00:00Z"}});
    std::vector<std::string> ids;
    for (const json& conversation : s.app.conversations) ids.push_back(conversation["id"]);
    EXPECT_EQ(ids, c.want_ids) << c.name;
    EXPECT_EQ(s.app.selected_conversation, c.want) << c.name;
  }
}

// The whole record is replaced, matching numeric id 7 with "7". No sync entry is created, so no
// items appear.
TEST(Rename, ReplacesTheConversationAndStoresNoMessage) {
  ChatScenario s;
  s.list({json{{"id", 7}, {"title", "Old"}, {"mode", "smart"}}});
  const json renamed = json{{"id", 7}, {"title", "New"}, {"mode", "smart"}};
  EXPECT_TRUE(s.respond(request("7", "rename", "/rename New"), renamed));
  EXPECT_EQ(s.app.conversations[0], renamed);
  EXPECT_FALSE(s.app.conversation_sync.contains("7"));
  EXPECT_TRUE(readable_items(s.app).empty());
}

// Results are stored and counted in the status. The Search overlay replaces Help. An assistants
// reply fills the same results but leaves an open Reader in place.
TEST(SearchResults, OpenTheSearchOverlayUnlessAnItemOverlayIsOpen) {
  ChatScenario s;
  s.app.overlay = overlays::Help{};
  s.respond(request("", "search", "/search x"), json{{"results", json::array({json{{"id", 1}}})}});
  EXPECT_EQ(s.app.status, "1 matching messages");
  EXPECT_EQ(s.app.search_results.size(), 1u);
  EXPECT_EQ(s.app.overlay, Overlay(overlays::Search{}));

  s.app.overlay = overlays::Reader{testing::item_with_id("1")};
  s.respond(request("", "assistants", "/assistants"), json::array({json{{"id", "a"}}, json{{"id", "b"}}}));
  EXPECT_EQ(s.app.status, "Assistant IDs · choose one with /use ID");
  EXPECT_EQ(s.app.search_results.size(), 2u);
  EXPECT_EQ(overlay_kind(*s.app.overlay), OverlayKind::Reader);
}

// After the send reply, the draft and the reply target are cleared only if the draft still holds
// exactly the sent text. The scroll returns to 0 and the message is merged either way.
TEST(SendReply, ClearsTheDraftOnlyWhenItStillHoldsTheSentText) {
  struct Case {
    const char* name;
    std::string typed_after;
    bool cleared;
  };
  for (const Case& c : {Case{"unchanged", "", true}, Case{"typed more", " and more", false}}) {
    Loaded f;
    ChatScenario& s = f.s;
    s.press(term::KeyCode::Up);
    s.ctrl(U'r');
    s.app.chat_scroll = 7;
    s.type("hello");
    s.press(term::KeyCode::Enter);
    s.type(c.typed_after);
    json sent = message(43, "hello", "2024-05-01T10:02:00Z", 1);
    sent["reply_to"] = json{{"id", 42}};
    s.reply("send", sent);
    EXPECT_EQ(s.draft().text.empty(), c.cleared) << c.name;
    EXPECT_EQ(reply_target(s.app) == nullptr, c.cleared) << c.name;
    EXPECT_EQ(s.app.chat_scroll, 0) << c.name;
    EXPECT_TRUE(f.sync().messages.contains(43)) << c.name;
  }
}

// A command reply clears the selected conversation's draft when the draft holds that command line.
// Other conversations' drafts are kept, and an empty argument clears nothing.
TEST(SendReply, CommandRepliesClearTheCommandLineFromTheDraft) {
  ChatScenario s;
  s.list({conversation("7", "Design")});
  s.draft() = Draft{"/rename New", 11};
  s.app.drafts["8"] = Draft{"/rename New", 11};
  s.respond(request("7", "rename", "/rename New"), conversation("7", "New"));
  EXPECT_EQ(s.draft(), Draft{});
  EXPECT_EQ(s.app.drafts["8"].text, "/rename New");  // another conversation's draft
  s.draft() = Draft{"x", 1};
  s.respond(request("7", "ai-history"), json::array());  // an empty argument clears nothing
  EXPECT_EQ(s.draft().text, "x");
}

// A send fails in transport; before it is retried, another request of the
// same conversation succeeds. The retry must carry the same id, or a
// message that did reach the service would be stored twice.
TEST(PendingSends, OnlyTheRequestsThatUseTheIdSettleIt) {
  struct Case {
    const char* name;
    WorkerRequest other;
    json reply;
    bool settles;
  };
  const json ok = json{{"ok", true}};
  // Only a reply, an edit (even with a leading space), a question or the send itself settle the
  // pending send. Every other kind leaves it in place for the retry.
  const std::vector<Case> cases = {
      {"rename", request("7", "rename", "/rename x"), conversation("7", "x"), false},
      {"archive", request("7", "archive", "/archive"), ok, false},
      {"invite", request("7", "action", "/invite bo"), ok, false},
      {"delete", request("7", "action", "/delete 41"), json{{"message", message(41, "")}}, false},
      {"reaction", request("7", "reaction"), json{{"message", message(41, "a")}}, false},
      {"download", request("7", "download", "/download f /tmp/f"), json{{"bytes", 1}, {"downloaded", true}}, false},
      {"a forward into the conversation", request("7", "forward", "forward:8:5:7"), ok, false},
      {"a reply command", request("7", "action", "/reply 41 hi"), json{{"message", message(50, "hi")}}, true},
      {"an edit command", request("7", "action", " /edit 41 hi"), ok, true},
      {"a question", request("7", "ask", "/ai why"), ok, true},
      {"the send itself", request("7", "send", "hello"), ok, true},
  };
  for (const Case& c : cases) {
    Loaded f;
    ChatScenario& s = f.s;
    s.type("hello");
    s.press(term::KeyCode::Enter);
    s.fail("send", transport_failure());
    ASSERT_TRUE(s.app.pending_sends.contains("7"));
    s.respond(c.other, c.reply);
    EXPECT_EQ(s.app.pending_sends.contains("7"), !c.settles) << c.name;
  }

  // The retry after an unrelated success carries the first id.
  Loaded f;
  ChatScenario& s = f.s;
  s.type("hello");
  s.press(term::KeyCode::Enter);
  // The id sent in the first body; the retry below must reuse it.
  const std::string first = s.waiting().back().body->at("client_message_id");
  s.fail("send", transport_failure());
  s.respond(request("7", "rename", "/rename x"), conversation("7", "x"));
  s.press(term::KeyCode::Enter);
  ASSERT_EQ(s.waiting().size(), 1u);
  EXPECT_EQ(s.waiting().back().body->at("client_message_id"), first);
}

// The status names the target conversation's title, or says "conversation" when the id is not
// listed. Only the pending entry keyed by the forward argument is settled. The returned message is
// merged into the target's sync, and the target's draft is left untouched.
TEST(Forward, ReportsTheTargetAndSettlesOnlyItsOwnKey) {
  Loaded f;
  ChatScenario& s = f.s;
  s.app.pending_sends["8"] = {"body", "id-8"};
  s.app.pending_sends["forward:7:41:8"] = {"fwd", "id-f"};
  s.app.drafts["8"] = Draft{"forward:7:41:8", 0};
  s.respond(request("8", "forward", "forward:7:41:8"), json{{"message", message(90, "a")}});
  EXPECT_EQ(s.app.status, "Text forwarded to Ops. Attachments stay in the original conversation.");
  EXPECT_FALSE(s.app.pending_sends.contains("forward:7:41:8"));
  EXPECT_TRUE(s.app.pending_sends.contains("8"));
  EXPECT_TRUE(s.app.conversation_sync["8"].messages.contains(90));
  EXPECT_EQ(s.app.drafts["8"].text, "forward:7:41:8");  // a forward clears no draft

  s.respond(request("99", "forward", "forward:7:41:99"), json{{"ok", true}});
  EXPECT_EQ(s.app.status, "Text forwarded to conversation. Attachments stay in the original conversation.");
}

TEST(Upload, WaitsForTheNextMessage) {
  ChatScenario s;
  s.list({conversation("7", "Design")});
  // The returned file record is appended to the conversation's pending attachments, and the reply
  // asks for a redraw.
  EXPECT_TRUE(s.respond(request("7", "upload", "/attach a.txt"), json{{"id", "f1"}}));
  EXPECT_EQ(s.app.pending_attachments["7"], (std::vector<json>{json{{"id", "f1"}}}));
  EXPECT_EQ(s.app.status, "File attached · add a message, then press Enter");
}

// The session file lives in the configuration folder that the variable
// names, as for the session commands.
class LogoutTest : public ::testing::Test {
 protected:
  // Saves any existing value and points the variable at the temporary folder. TearDown restores it
  // or unsets it, so later tests see the original environment.
  void SetUp() override {
    if (const char* dir = std::getenv("MIRELO_CONFIG_DIR")) saved_ = dir;
    setenv("MIRELO_CONFIG_DIR", folder_.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      setenv("MIRELO_CONFIG_DIR", saved_->c_str(), 1);
    } else {
      unsetenv("MIRELO_CONFIG_DIR");
    }
  }
  testing::TempFolder folder_;
  std::optional<std::string> saved_;
};

TEST_F(LogoutTest, RemovesTheSessionFileAndEndsTheSession) {
  // The session file exists before logout; the reply must delete it and set quit.
  testing::write_file(folder_.path() / "session.json", "{}", 0600);
  ChatScenario s;
  s.respond(request("", "logout", "/logout"), json());
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "session.json"));
  EXPECT_TRUE(s.app.quit);
}

TEST_F(LogoutTest, AFileThatCannotBeRemovedKeepsTheSession) {
  // A directory under the file's name cannot be removed as a file. Logout then keeps the app
  // running and reports an error status.
  std::filesystem::create_directory(folder_.path() / "session.json");
  ChatScenario s;
  EXPECT_TRUE(s.respond(request("", "logout", "/logout"), json()));
  EXPECT_FALSE(s.app.quit);
  EXPECT_TRUE(s.app.status_is_error);
  EXPECT_FALSE(s.app.status.empty());
}

// When message 39 is merged in front, message_index moves from 0 to 1 and keeps pointing at 41,
// while the id selection stays on "42". A list without "7" changes the conversation, and the
// selected message id is dropped.
TEST(Selections, FollowTheirItemsAcrossMerges) {
  Loaded f;
  ChatScenario& s = f.s;
  s.app.overlay = overlays::Messages{};
  s.app.message_index = 0;  // message 41
  s.app.selected_message_id = "42";
  s.tick();
  s.reply("messages", page({message(39, "earlier", "2024-05-01T09:00:00Z")}));
  EXPECT_EQ(s.app.message_index, 1u);
  EXPECT_EQ(s.app.selected_message_id, "42");

  // A selected item that is gone (the conversation changed) is dropped.
  s.respond(request("", "chats", "", RequestLane::Background), json::array({conversation("8", "Ops")}));
  EXPECT_FALSE(s.app.selected_message_id);
}

}  // namespace
}  // namespace mirelo::app
