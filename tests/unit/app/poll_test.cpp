/*
 * Tests the periodic poll and the older-messages request through a ChatScenario harness. A test
 * lists conversations, ticks the poll, answers the requests it handed out, and compares what was
 * sent. Each tick reads App state: the in-flight counts, the connection state, the reconnect
 * deadline and the cursors of each conversation. The replies to one round set the cursors that the
 * next round puts in its query string. summary reduces sent requests to their kind and path, after
 * checking that every poll request is a background GET without an argument.
 */
#include "app/poll.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/chat_scenario.hpp"

namespace mirelo::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChatScenario;
using testing::conversation;
using testing::message;
using testing::page;

// Only kind and path are kept, and equality is defaulted, so a whole round compares in one
// EXPECT_EQ.
struct Sent {
  std::string kind;
  std::string path;
  bool operator==(const Sent&) const = default;
};

// Every request must be on the background lane, use GET and carry an empty argument; on failure
// the kind is reported. Order is kept, so the expected vectors also fix the order of requests in a
// round.
std::vector<Sent> summary(const std::vector<WorkerRequest>& requests) {
  std::vector<Sent> out;
  for (const WorkerRequest& r : requests) {
    EXPECT_EQ(r.lane, RequestLane::Background) << r.kind;
    EXPECT_EQ(r.method, HttpMethod::Get) << r.kind;
    EXPECT_EQ(r.argument, "") << r.kind;
    out.push_back(Sent{r.kind, r.path});
  }
  return out;
}

// Each case starts from a fresh scenario listing conversation "7", applies its setup and ticks
// once; an empty want means nothing may be sent. The first page of "7" takes two requests: the
// latest 50 messages and the private answer history. When the list holds no usable conversation
// (none at all, or a record without id), the poll asks for the conversation list instead. A
// private conversation gets no request at all.
TEST(PollTick, AsksOnlyWhenNothingIsInFlightAndTheDelayHasPassed) {
  const std::vector<Sent> first_page = {{"messages", "chats/7/messages/?latest=1&limit=50"},
                                        {"ai-history", "chats/7/ai-history/"}};
  const std::vector<Sent> list = {{"chats", "chats/"}};
  struct Case {
    const char* name;
    std::function<void(ChatScenario&)> setup;
    std::vector<Sent> want;
  };
  // A deadline 1ms ahead blocks the poll while one equal to now lets it through, so the deadline
  // itself already counts as passed.
  const std::vector<Case> cases = {
      {"idle", [](ChatScenario&) {}, first_page},
      {"foreground in flight", [](ChatScenario& s) { s.app.in_flight_foreground = 1; }, {}},
      {"background in flight", [](ChatScenario& s) { s.app.in_flight_background = 1; }, {}},
      {"signed out", [](ChatScenario& s) { s.app.connection_state = ConnectionState::SignInRequired; }, {}},
      {"during the delay", [](ChatScenario& s) { s.app.reconnect_deadline = s.now() + 1ms; }, {}},
      {"at the deadline", [](ChatScenario& s) { s.app.reconnect_deadline = s.now(); }, first_page},
      {"no conversations", [](ChatScenario& s) { s.list({}); }, list},
      {"a record without id", [](ChatScenario& s) { s.list({json{{"title", "?"}}}); }, list},
      {"a private conversation", [](ChatScenario& s) { s.list({conversation("9", "S", "private")}); }, {}},
  };
  for (const Case& c : cases) {
    ChatScenario s;
    s.list({conversation("7", "Design")});
    c.setup(s);
    s.tick();
    EXPECT_EQ(summary(s.sent()), c.want) << c.name;
    if (c.want.empty()) continue;
    // Each request of the round counts once in the background in-flight total.
    EXPECT_EQ(s.app.in_flight_background, c.want.size()) << c.name;
    // The deadline is honoured, never cleared by the poll.
    EXPECT_EQ(s.app.reconnect_deadline.has_value(), std::string(c.name) == "at the deadline") << c.name;
  }
  // A scenario built with true sends nothing on a tick, even with a listed conversation's worth of
  // defaults.
  ChatScenario demo(true);
  demo.tick();
  EXPECT_TRUE(demo.sent().empty());
}

// The flag survives a tick that sends nothing because a background request is still in flight.
// Only the tick that starts a new round clears it.
TEST(PollTick, ANewRoundForgetsTheLastRoundsBackgroundFailure) {
  ChatScenario s;
  s.list({conversation("7", "Design")});
  s.app.background_failure_seen = true;
  s.app.in_flight_background = 1;
  s.tick();
  EXPECT_TRUE(s.app.background_failure_seen);
  s.app.in_flight_background = 0;
  s.tick();
  EXPECT_FALSE(s.app.background_failure_seen);
}

// Once the first page is answered, the next poll asks with after_id and limit 100 plus three text
// cursors, all form-encoded. In the expected path ':' becomes %3A, '+' %2B, a space '+', '~' %7E,
// '/' %2F and é its two UTF-8 bytes, while '*' stays as is. A null cursor gives an empty value.
TEST(PollTick, LaterPollsSendTheCursorsFormEncoded) {
  ChatScenario s;
  s.list({conversation("7", "Design"), conversation("8", "Ops")});
  s.tick();
  s.reply("messages", page({message(41, "a")}, json{{"next_after_id", 57},
                                                   {"message_next_after", "2024-05-01T10:00:00.5+02:00"},
                                                   {"assistant_next_after", "a b*~/é"},
                                                   {"reaction_next_after", nullptr}}));
  s.reply("ai-history", json::array());
  // Clears the record so the next assertion sees only the second tick's requests.
  s.take_sent();
  s.tick();
  EXPECT_EQ(summary(s.sent()),
            (std::vector<Sent>{{"messages",
                                "chats/7/messages/?after_id=57&limit=100&message_after=2024-05-01T10%3A00%3A00.5%2B02%3A00"
                                "&assistant_after=a+b*%7E%2F%C3%A9&reaction_after="},
                               {"ai-history", "chats/7/ai-history/"}}));

  // Each conversation keeps its own cursors: "8" starts from its first page.
  s.serve([](const WorkerRequest&) { return testing::Reply(page({})); });
  s.take_sent();
  // After Tab, the Down key selects "8", and its first page is asked for without waiting for a
  // tick.
  s.key(term::KeyEvent::key(term::KeyCode::Tab));
  s.key(term::KeyEvent::key(term::KeyCode::Down));  // moves the list and polls at once
  EXPECT_EQ(summary(s.sent()), (std::vector<Sent>{{"messages", "chats/8/messages/?latest=1&limit=50"},
                                                 {"ai-history", "chats/8/ai-history/"}}));
  // A negative next id set by hand is sent unchanged, and empty text cursors still appear as empty
  // parameters.
  s.app.conversation_sync["8"].next_after_id = -3;
  s.app.conversation_sync["8"].loaded = true;
  // From here on every request is answered with an empty array.
  s.serve([](const WorkerRequest&) { return testing::Reply(json::array()); });
  s.take_sent();
  s.tick();
  EXPECT_EQ(s.sent().at(0).path,
            "chats/8/messages/?after_id=-3&limit=100&message_after=&assistant_after=&reaction_after=");
}

// Nothing is asked before a page is loaded. After a first page with has_older, one foreground
// "older" request is queued for the 50 messages before the smallest loaded id (41, not 57), tagged
// with the conversation. A reply saying has_older false stops further requests.
TEST(OlderMessages, AskForThePageBeforeTheOldestLoadedMessage) {
  ChatScenario s;
  s.list({conversation("7", "Design")});
  request_older_messages(s.app, s.requests);  // nothing loaded
  EXPECT_TRUE(s.sent().empty());

  s.tick();
  s.reply("messages", page({message(57, "b"), message(41, "a")}, json{{"has_older", true}}));
  s.reply("ai-history", json::array());
  request_older_messages(s.app, s.requests);
  ASSERT_EQ(s.waiting().size(), 1u);
  EXPECT_EQ(s.waiting().front().kind, "older");
  EXPECT_EQ(s.waiting().front().path, "chats/7/messages/?before_id=41&limit=50");
  EXPECT_EQ(s.waiting().front().lane, RequestLane::Foreground);
  EXPECT_EQ(s.waiting().front().conversation_id, "7");
  // Without a kind, the reply answers the one request still waiting.
  s.reply(page({}, json{{"has_older", false}}));
  s.take_sent();
  request_older_messages(s.app, s.requests);
  EXPECT_TRUE(s.sent().empty());
}

}  // namespace
}  // namespace mirelo::app
