/*
 * Checks the message composer: editing a Draft with key events, inserting cleaned text, and
 * turning a draft into a send request with submit_composer. A draft is written with "|" at its
 * cursor, read by draft() and printed by shown(), so each case reads as text before and after.
 * Submission runs through ChatScenario, which holds an App and its request queue, so the guards,
 * the request body and the clean-up after a reply can all be seen. The client_message_id stays the
 * same while an unchanged draft is retried.
 */
#include "app/composer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/readable_items.hpp"
#include "support/chat_scenario.hpp"

namespace mirelo::app {
namespace {

using nlohmann::json;
using term::KeyCode;
using term::KeyEvent;
using testing::ChatScenario;

// A draft written with its cursor as "|": "ab|c" is "abc" with the cursor at 2.
Draft draft(std::string_view marked) {
  // marked must contain a '|'. Its byte offset becomes the cursor, because removing it shifts the
  // later bytes left by one.
  const std::size_t bar = marked.find('|');
  std::string text(marked);
  text.erase(bar, 1);
  return Draft{text, bar};
}
// Puts the bar back at the cursor's byte offset.
std::string shown(const Draft& d) { return d.text.substr(0, d.cursor) + "|" + d.text.substr(d.cursor); }

KeyEvent key(KeyCode code, term::KeyModifiers m = term::kNone) { return KeyEvent::key(code, m); }
KeyEvent ch(char32_t c, term::KeyModifiers m = term::kNone) { return KeyEvent::character(c, m); }

// A random version-4 UUID of the RFC 9562 variant, lower case with hyphens.
bool is_uuid_v4(std::string_view id) {
  // Needs the 8-4-4-4-12 layout, with hyphens at 8, 13, 18 and 23 and lower-case hex elsewhere.
  // The version digit at 14 must be '4' and the variant digit at 19 one of 8, 9, a, b.
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return id[14] == '4' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
}

// Three four-byte emoji joined by two three-byte zero-width joiners: 12 + 6 = 18 bytes.
constexpr const char* kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one cluster, 18 bytes

TEST(DraftKeys, EditByGraphemeCluster) {
  struct Case {
    std::string start;
    std::vector<KeyEvent> keys;
    std::string want;
  };
  const std::string family = kFamily;
  // Backspace and Delete remove the whole family cluster. At the start or end of the text they do
  // nothing, and so do Left and Right. "e" plus U+0301 is one cluster, so two Lefts reach the
  // start, and a newline is a single step. Enter, Tab, PageUp, F5, Esc and Insert leave the draft
  // unchanged.
  const std::vector<Case> cases = {
      {"a" + family + "|", {key(KeyCode::Backspace)}, "a|"},
      {"|" + family + "b", {key(KeyCode::Delete)}, "|b"},
      {"|ab", {key(KeyCode::Backspace)}, "|ab"},
      {"ab|", {key(KeyCode::Delete)}, "ab|"},
      {"|ab", {key(KeyCode::Left)}, "|ab"},
      {"ab|", {key(KeyCode::Right)}, "ab|"},
      {"e\u0301x|", {key(KeyCode::Left), key(KeyCode::Left)}, "|e\u0301x"},
      {"|e\u0301x", {key(KeyCode::Right)}, "e\u0301|x"},
      {"a\n|b", {key(KeyCode::Backspace)}, "a|b"},
      {"a\n|b", {key(KeyCode::Left)}, "a|\nb"},
      {"ab|cd", {key(KeyCode::Home)}, "|abcd"},
      {"ab|cd", {key(KeyCode::End)}, "abcd|"},
      {"ab|cd", {key(KeyCode::Enter), key(KeyCode::Tab), key(KeyCode::PageUp), KeyEvent::function(5),
                 key(KeyCode::Esc), key(KeyCode::Insert)},
       "ab|cd"},
  };
  for (const Case& c : cases) {
    Draft d = draft(c.start);
    for (const KeyEvent& k : c.keys) handle_draft_key(d, k);
    EXPECT_EQ(shown(d), c.want) << c.start;
  }
}

TEST(DraftKeys, VerticalMovesKeepTheColumnInClusters) {
  struct Case {
    std::string start;
    KeyCode code;
    std::string want;
  };
  // Columns are counted in grapheme clusters, so "a👍" puts the cursor at column 2 and Down lands
  // after "xy". A column past the end of the target line stops at its end. Up on the first line
  // and Down on the last do nothing, and an empty line has only one position.
  const std::vector<Case> cases = {
      {"abc\nabcdefg|h", KeyCode::Up, "abc|\nabcdefgh"},  // column 7 onto a line of 3
      {"a\U0001F44D|c\nxyz", KeyCode::Down, "a\U0001F44Dc\nxy|z"},
      {"xyz\na\U0001F44D|c", KeyCode::Up, "xy|z\na\U0001F44Dc"},
      {"ab|c\nx", KeyCode::Up, "ab|c\nx"},    // first line
      {"a\nb|c", KeyCode::Down, "a\nb|c"},    // last line
      {"a\n\n|xy", KeyCode::Up, "a\n|\nxy"},  // onto an empty line
      {"ab|\n\ncd", KeyCode::Down, "ab\n|\ncd"},
      {"one\ntw|o\nthree", KeyCode::Down, "one\ntwo\nth|ree"},
  };
  for (const Case& c : cases) {
    Draft d = draft(c.start);
    handle_draft_key(d, key(c.code));
    EXPECT_EQ(shown(d), c.want) << c.start;
  }
}

TEST(DraftKeys, CharacterRulesAndControlChords) {
  struct Case {
    std::string start;
    KeyEvent key;
    std::string want;
  };
  // Plain and Shift letters insert. Alt or Super chords insert nothing, but Control+Alt with a
  // character is read as AltGr and inserts it. U+0085 and DEL are refused. Ctrl+A and Ctrl+E
  // (Shift allowed) go home and end, while Ctrl+Alt+A does nothing. Ctrl+J or a raw line feed
  // inserts a newline. Ctrl+U deletes back to the start here, and Ctrl+K leaves the draft as is.
  // Ctrl+W drops trailing white space (including U+00A0, U+2003 and newlines) and then the word
  // before it, removing combining marks with their base letter.
  const std::vector<Case> cases = {
      {"ab|", ch(U'A', term::kShift), "abA|"},
      {"ab|", ch(U'x', term::kAlt), "ab|"},
      {"ab|", ch(U'\u00e9', term::kControl | term::kAlt), "ab\u00e9|"},  // AltGr
      {"ab|", ch(U'\u00e9', term::kSuper), "ab|"},
      {"ab|", ch(U'\u0085'), "ab|"},
      {"ab|", ch(U'\u007f'), "ab|"},
      {"ab|cd", ch(U'a', term::kControl), "|abcd"},
      {"ab|cd", ch(U'E', term::kControl | term::kShift), "abcd|"},
      {"ab|cd", ch(U'a', term::kControl | term::kAlt), "ab|cd"},
      {"ab|cd", ch(U'j', term::kControl), "ab\n|cd"},
      {"ab|cd", ch(0x0A), "ab\n|cd"},  // a raw line feed is Ctrl+J
      {"ab|cd", ch(U'u', term::kControl), "|cd"},
      {"ab|cd", ch(U'k', term::kControl), "ab|cd"},
      {"hello world   |!", ch(U'w', term::kControl), "hello |!"},
      {"hello world   |", ch(0x17), "hello |"},  // a raw 0x17 is Ctrl+W
      {"|abc", ch(U'w', term::kControl), "|abc"},
      {"a\u00a0b|", ch(U'w', term::kControl), "a\u00a0|"},  // no-break space is White_Space
      {"x b\u00a0\u2003|", ch(U'w', term::kControl), "x |"},
      {"word\n  |", ch(U'w', term::kControl), "|"},
      {"a e\u0301\u0301|", ch(U'w', term::kControl), "a |"},
  };
  for (const Case& c : cases) {
    Draft d = draft(c.start);
    handle_draft_key(d, c.key);
    // The key's character code is printed so cases that differ only by modifiers can be told
    // apart.
    EXPECT_EQ(shown(d), c.want) << c.start << " ch " << static_cast<int>(c.key.ch);
  }
}

TEST(InsertAtCursor, CleansTextAndRefusesAnInsertionPastTheLimit) {
  Draft d = draft("a|b");
  // CR before LF is dropped, ESC and U+009B are removed, and the tab and newline stay. The cursor
  // ends after the inserted text.
  insert_at_cursor(d, "1\r\n2\x1b[31m\t3\u009b");
  EXPECT_EQ(shown(d), "a1\n2[31m\t3|b");

  // kDraftLimit counts bytes. With one byte free, the two-byte "é" is refused whole and the cursor
  // stays at 0. A one-byte "y" fills the draft exactly, and "\r" is cleaned away to nothing.
  Draft full{std::string(kDraftLimit - 1, 'x'), 0};
  insert_at_cursor(full, "\u00e9");  // two bytes: one too many
  EXPECT_EQ(full.text.size(), kDraftLimit - 1);
  EXPECT_EQ(full.cursor, 0u);
  insert_at_cursor(full, "y");
  EXPECT_EQ(full.text.size(), kDraftLimit);
  EXPECT_EQ(full.cursor, 1u);
  insert_at_cursor(full, "\r");  // cleaned to nothing first
  EXPECT_EQ(full.text.size(), kDraftLimit);
}

// One Smart conversation "7" selected, nothing in flight.
struct SubmitFixture {
  ChatScenario s;
  SubmitFixture() { s.list({testing::conversation("7", "Design")}); }
};

TEST(SubmitComposer, SendsTheWholeDraftAsOneRequest) {
  SubmitFixture f;
  // Leading and trailing spaces, with the cursor at the end.
  f.s.draft() = draft("  hi there |");
  submit_composer(f.s.app, f.s.requests);
  ASSERT_EQ(f.s.waiting().size(), 1u);
  const WorkerRequest& sent = f.s.waiting().front();
  EXPECT_EQ(sent.conversation_id, "7");
  EXPECT_EQ(sent.kind, "send");
  EXPECT_EQ(sent.path, "chats/7/messages/");
  // The text goes out untrimmed, in a body whose keys are sorted, with a fresh v4 UUID as its
  // client id. The draft stays until the reply arrives, and the foreground counter holds the one
  // request in flight.
  EXPECT_EQ(sent.argument, "  hi there ");
  EXPECT_EQ(sent.method, HttpMethod::Post);
  EXPECT_EQ(sent.lane, RequestLane::Foreground);
  ASSERT_TRUE(sent.body);
  const std::string id = (*sent.body)["client_message_id"];
  EXPECT_EQ(sent.body->dump(),
            R"({"attachment_ids":[],"client_message_id":")" + id + R"(","reply_to_id":null,"text":"  hi there "})");
  EXPECT_TRUE(is_uuid_v4(id)) << id;
  EXPECT_EQ(f.s.draft().text, "  hi there ");  // cleared by the response, not here
  EXPECT_EQ(f.s.app.in_flight_foreground, 1u);
}

TEST(SubmitComposer, GuardsInOrder) {
  constexpr const char* kCreateFirst = "Create a conversation with Ctrl+N first.";
  struct Case {
    const char* name;
    std::function<void(ChatScenario&)> setup;
    std::string draft;
    std::string status;
    bool is_error = false;
    bool sends = false;
  };
  // Cases follow the guard order. Busy blocks a message with kBusyNotice, but "/help" still runs
  // and leaves no status. A blank draft (U+00A0 counts as blank) does nothing unless the
  // conversation has a pending file, and then it sends. No conversation, or a record without an
  // id, asks for one to be created. A private conversation is refused as an error. A reply target
  // missing from the loaded messages is an error, while a non-numeric target id does not block the
  // send. The draft is never changed.
  const std::vector<Case> cases = {
      {"busy", [](ChatScenario& s) { s.app.in_flight_foreground = 1; }, "hi", kBusyNotice},
      {"busy, a command still runs", [](ChatScenario& s) { s.app.in_flight_foreground = 1; }, "/help", ""},
      {"blank", [](ChatScenario&) {}, " \n\u00a0", ""},
      {"blank with a file", [](ChatScenario& s) { s.app.pending_attachments["7"] = {json{{"id", "f1"}}}; }, "   ", "",
       false, true},
      {"no conversation", [](ChatScenario& s) { s.list({}); }, "hi", kCreateFirst},
      {"private",
       [](ChatScenario& s) { s.list({testing::conversation("9", "Secret", "private")}); }, "hi",
       "This conversation is encrypted. Use the Mirelo app until Signal linking reaches the terminal.", true},
      {"record without id", [](ChatScenario& s) { s.list({json{{"title", "?"}, {"mode", "smart"}}}); }, "hi",
       kCreateFirst},
      {"reply target gone",
       [](ChatScenario& s) { s.app.reply_targets["7"] = testing::item_with_id("41"); }, "hi",
       "The reply target is no longer available. Esc cancels the reply; your draft is here.", true},
      {"reply target not a number",
       [](ChatScenario& s) { s.app.reply_targets["7"] = testing::item_with_id("ai:3"); }, "hi", "", false, true},
  };
  for (const Case& c : cases) {
    SubmitFixture f;
    c.setup(f.s);
    // The cursor goes at the end of the draft.
    f.s.draft() = Draft{c.draft, c.draft.size()};
    submit_composer(f.s.app, f.s.requests);
    EXPECT_EQ(f.s.app.status, c.status) << c.name;
    EXPECT_EQ(f.s.app.status_is_error, c.is_error) << c.name;
    EXPECT_EQ(f.s.sent().size(), c.sends ? 1u : 0u) << c.name;
    EXPECT_EQ(f.s.draft().text, c.draft) << c.name;
  }
}

TEST(SubmitComposer, CarriesAttachmentsAndAReplyTargetUntilTheSendSucceeds) {
  SubmitFixture f;
  ChatScenario& s = f.s;
  s.tick();
  s.reply("messages", testing::page({testing::message(41, "question")}));
  s.reply("ai-history", json::array());
  for (const char* id : {"f1", "f2"}) {
    // Two finished uploads with ids f1 and f2 become the pending attachments of conversation 7.
    s.respond(WorkerRequest{"7", "upload", "/tmp/x", "/attach x", std::nullopt, HttpMethod::Post, RequestLane::Foreground},
              json{{"id", id}, {"name", "x"}});
  }
  s.press(KeyCode::Up);  // selects the newest message
  s.ctrl(U'r');          // and makes it the reply target
  ASSERT_NE(reply_target(s.app), nullptr);
  // Choosing a reply target clears the message selection.
  EXPECT_FALSE(s.app.selected_message_id);

  s.type("answer");
  s.press(KeyCode::Enter);
  ASSERT_EQ(s.waiting().size(), 1u);
  const json& body = *s.waiting().front().body;
  // Attachment ids keep their upload order, and reply_to_id is the number 41 rather than text.
  EXPECT_EQ(body["attachment_ids"], json::array({"f1", "f2"}));
  EXPECT_EQ(body["reply_to_id"], 41);
  EXPECT_EQ(body["text"], "answer");

  json sent = testing::message(42, "answer", "2024-05-01T10:01:00Z", 1);
  sent["reply_to"] = json{{"id", 41}};
  // Only the successful reply clears the reply target, the attachments and the draft. It also
  // stores the returned message under its id.
  EXPECT_TRUE(s.reply(json{{"message", sent}}));
  EXPECT_EQ(reply_target(s.app), nullptr);
  EXPECT_FALSE(s.app.pending_attachments.contains("7"));
  EXPECT_EQ(s.draft(), Draft{});
  EXPECT_EQ(s.app.conversation_sync["7"].messages.at(42), sent);
}

TEST(SubmitComposer, DemoModeShowsTheNoticeAndKeepsTheDraft) {
  // The demo scenario queues no request and keeps the draft, and shows the demo notice instead.
  ChatScenario s(true);
  s.type("hello");
  s.press(KeyCode::Enter);
  EXPECT_EQ(s.app.status, kDemoRequestNotice);
  EXPECT_EQ(s.draft().text, "hello");
  EXPECT_TRUE(s.sent().empty());
}

TEST(ClientMessageId, RepeatsForTheSameBodyUntilItIsSent) {
  SubmitFixture f;
  // Submits the current draft and returns the client id of the newest queued request.
  auto enter = [&] {
    submit_composer(f.s.app, f.s.requests);
    return std::string(f.s.waiting().back().body->at("client_message_id"));
  };
  f.s.draft() = draft("hello|");
  const std::string first = enter();
  f.s.fail(testing::transport_failure());
  // After a transport failure, resubmitting the same draft reuses the first id.
  EXPECT_EQ(enter(), first);  // the retry of an unchanged draft
  f.s.fail(testing::transport_failure());

  handle_draft_key(f.s.draft(), ch(U'!'));
  const std::string edited = enter();
  // Editing the draft gives a new id, and the reply for it removes the pending send of
  // conversation 7.
  EXPECT_NE(edited, first);
  f.s.reply(testing::message(5, "hello!"));
  EXPECT_FALSE(f.s.app.pending_sends.contains("7"));

  // Forwards keep their own keys beside the conversation's.
  EXPECT_EQ(client_message_id_for(f.s.app, "forward:7:5:8", "b"), client_message_id_for(f.s.app, "forward:7:5:8", "b"));
  // The same forward key with the same body gives the same id. Keys that differ give different ids
  // even when the body "c" is the same.
  EXPECT_NE(client_message_id_for(f.s.app, "forward:7:5:8", "c"), client_message_id_for(f.s.app, "forward:7:5:9", "c"));
}

}  // namespace
}  // namespace mirelo::app
