/*
 * Unit tests for the slash-command layer: parse_slash_line splits a typed line into a command and
 * its rest, parse_message_id reads signed decimal ids, and run_slash_command turns a line into one
 * WorkerRequest, an overlay, a status or a refusal. The SlashCommands fixture fills an App and
 * collects what run_slash_command hands to requests in sent. Each case resets sent, the overlay
 * and the foreground count so the cases stay independent. The outcome is read from sent or from a
 * Confirm overlay that holds the request unsent. Refusal cases compare a fresh App with a copy
 * taken before the call, so any change beyond the status shows up.
 */
#include "app/slash_commands.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/path_segment.hpp"
#include "api/request_task.hpp"
#include "app/composer.hpp"
#include "app/message_actions.hpp"
#include "base/unique_fd.hpp"
#include "support/recording_chat.hpp"
#include "support/temp_folder.hpp"

namespace mirelo::app {
namespace {

using nlohmann::json;

// One selected Smart conversation "c1" with two pending attachments and two
// loaded messages (7 with edit_version 3, 8 without one); requests are
// recorded instead of sent.
struct SlashCommands : ::testing::Test, mirelo::testing::RecordingChat {
  SlashCommands() {
    app.conversations = {json{{"id", "c1"}, {"mode", "smart"}, {"title", "Plans"}}};
    // Only /ai and /shared carry these ids in their bodies and fingerprints; the /reply cases
    // expect an empty attachment_ids list even while these are pending.
    app.pending_attachments["c1"] = {json{{"id", "a1"}, {"name", "x.txt"}}, json{{"id", "a2"}}};
    ConversationSync& sync = app.conversation_sync["c1"];
    sync.loaded = true;
    // The edit_version 3 becomes the version member of /edit and /delete bodies for id 7, while
    // message 8 without one yields null and an id not loaded at all yields 0.
    sync.messages.insert_or_assign(7, json{{"id", 7}, {"text", "seven"}, {"edit_version", 3}, {"created_at", "2024-05-01T10:00:07Z"}});
    sync.messages.insert_or_assign(8, json{{"id", 8}, {"text", "eight"}, {"created_at", "2024-05-01T10:00:08Z"}});
    // With this one answer, /read lists three items (two messages and one AI answer), and "ai:7"
    // resolves to it.
    sync.ai_history = {json{{"id", 7}, {"answer", "private answer"}, {"created_at", "2024-05-01T10:00:09Z"}}};
  }

  // Runs a line once the previous request has been answered.
  void run(std::string_view line) {
    // Each foreground send raises this count (1 becomes 2 after a search while busy), and a
    // nonzero count makes most commands refuse with kBusyNotice, so it is cleared before every
    // line.
    app.in_flight_foreground = 0;
    run_slash_command(app, requests, line);
  }

  // The one request the line produced: sent at once, or held for confirmation.
  std::optional<WorkerRequest> produced(bool& held) {
    held = false;
    // A held request wins over sent, because a confirmation queues nothing; the main table checks
    // that sent is then empty.
    if (app.overlay && std::holds_alternative<overlays::Confirm>(*app.overlay)) {
      held = true;
      return std::get<overlays::Confirm>(*app.overlay).request;
    }
    // Zero or several recorded requests both give nullopt, so ASSERT_TRUE also catches a line that
    // queued more than one.
    if (sent.size() == 1) return sent.front();
    return std::nullopt;
  }
};

// Only U+0020 separates command from rest, so a tab stays inside the command; trimming of the rest
// also drops Unicode spaces such as U+00A0 and U+2003, and leading spaces and a trailing newline
// go too.
TEST(ParseSlashLine, SplitsAtTheFirstSpaceAndTrims) {
  struct Case {
    std::string_view line;
    SlashLine expected;
  };
  const Case cases[] = {
      {"/help", {"/help", ""}},
      {"  /rename   New  Title \n", {"/rename", "New  Title"}},
      {"/read \u00A042\u2003", {"/read", "42"}},  // Unicode white space around the rest
      {"/use\tdefault x", {"/use\tdefault", "x"}},  // only U+0020 splits
      {"/ai ", {"/ai", ""}},
      {"", {"", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_slash_line(c.line), c.expected) << c.line;
}

// One optional sign and leading zeros are accepted and the exact int64 bounds parse; one past
// either bound, a lone or doubled sign, trailing letters, a leading space, a hex prefix and
// non-ASCII digits all give nullopt.
TEST(ParseMessageId, SignedDecimalWithoutOverflow) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {"7", 7},
      {"+7", 7},
      {"-7", -7},
      {"-0", 0},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"99999999999999999999", std::nullopt},  // twenty nines
      {"-9223372036854775809", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"--5", std::nullopt},
      {"7a", std::nullopt},
      {" 7", std::nullopt},
      {"0x10", std::nullopt},
      {"\u0663", std::nullopt},  // an Arabic-Indic digit
  };
  for (const Case& c : cases) EXPECT_EQ(parse_message_id(c.text), c.expected) << c.text;
}

// Worked cases: "/search cats  and dogs " keeps the inner double space and drops the trailing one;
// "/reply 7  two  spaces" consumes one space after the id, so the text starts with a space;
// "/unreact 007" puts 7 in the path; "/archive now" ignores its rest.
TEST_F(SlashCommands, EveryRequestWithItsMethodPathKindBodyAndConfirmation) {
  struct Case {
    std::string_view line;
    HttpMethod method;
    std::string_view path;
    std::string_view kind;
    std::optional<json> body;  // without its client id member
    bool confirm;
  };
  // no_ids is the empty attachment list expected for /reply; both_ids mirrors the two pending
  // attachments for /ai and /shared.
  const json no_ids = json::array();
  const json both_ids = json::array({"a1", "a2"});
  const Case cases[] = {
      {"/search cats  and dogs ", HttpMethod::Post, "messages/search/", "search",
       json{{"query", "cats  and dogs"}, {"limit", 20}}, false},
      {"/new  Plans for May", HttpMethod::Post, "chats/", "create", json{{"title", "Plans for May"}, {"mode", "smart"}}, false},
      {"/assistants", HttpMethod::Get, "assistants/", "assistants", std::nullopt, false},
      {"/logout", HttpMethod::Delete, "auth/token/", "logout", std::nullopt, true},
      {"/ai what now?", HttpMethod::Post, "chats/c1/ai-requests/", "ask",
       json{{"prompt", "what now?"}, {"attachment_ids", both_ids}, {"assistant_id", nullptr}}, false},
      {"/shared why", HttpMethod::Post, "chats/c1/assistant-messages/", "ask",
       json{{"prompt", "why"}, {"attachment_ids", both_ids}, {"assistant_id", nullptr}}, false},
      {"/invite bob", HttpMethod::Post, "chats/c1/members/", "action", json{{"username", "bob"}}, true},
      {"/rename New name", HttpMethod::Patch, "chats/c1/", "rename", json{{"title", "New name"}}, false},
      {"/archive", HttpMethod::Post, "chats/c1/archive/", "archive", json{{"archived", true}}, true},
      {"/archive now", HttpMethod::Post, "chats/c1/archive/", "archive", json{{"archived", true}}, true},
      {"/approve act-1", HttpMethod::Post, "assistant-actions/act-1/confirm/", "action", std::nullopt, true},
      {"/cancel act-1", HttpMethod::Post, "assistant-actions/act-1/cancel/", "action", std::nullopt, false},
      {"/attach \"/tmp/my file.txt\"", HttpMethod::Post, "/tmp/my file.txt", "upload", std::nullopt, false},
      {"/attach \"\"", HttpMethod::Post, "", "upload", std::nullopt, false},
      {"/download 0B9E4B53-0000-4000-8000-000000000000 /tmp/out file", HttpMethod::Post,
       "0B9E4B53-0000-4000-8000-000000000000 /tmp/out file", "download", std::nullopt, false},
      {"/reply 7 thanks!", HttpMethod::Post, "chats/c1/messages/", "action",
       json{{"text", "thanks!"}, {"attachment_ids", no_ids}, {"reply_to_id", 7}}, false},
      {"/reply 7  two  spaces", HttpMethod::Post, "chats/c1/messages/", "action",
       json{{"text", " two  spaces"}, {"attachment_ids", no_ids}, {"reply_to_id", 7}}, false},
      {"/reply 12", HttpMethod::Post, "chats/c1/messages/", "action",
       json{{"text", ""}, {"attachment_ids", no_ids}, {"reply_to_id", 12}}, false},
      {"/edit +7 hi there", HttpMethod::Patch, "chats/c1/messages/7/", "action", json{{"text", "hi there"}, {"version", 3}},
       false},
      {"/edit 8 x", HttpMethod::Patch, "chats/c1/messages/8/", "action", json{{"text", "x"}, {"version", nullptr}}, false},
      {"/edit 9 x", HttpMethod::Patch, "chats/c1/messages/9/", "action", json{{"text", "x"}, {"version", 0}}, false},
      {"/delete 7", HttpMethod::Delete, "chats/c1/messages/7/", "action", json{{"version", 3}}, true},
      {"/delete -4", HttpMethod::Delete, "chats/c1/messages/-4/", "action", json{{"version", 0}}, true},
      {"/react 12", HttpMethod::Put, "chats/c1/messages/12/reactions/", "action", json{{"emoji", ""}, {"active", true}},
       false},
      {"/react 7 \U0001F44D", HttpMethod::Put, "chats/c1/messages/7/reactions/", "action",
       json{{"emoji", "\U0001F44D"}, {"active", true}}, false},
      {"/unreact 007 \U0001F44D", HttpMethod::Put, "chats/c1/messages/7/reactions/", "action",
       json{{"emoji", "\U0001F44D"}, {"active", false}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    sent.clear();
    // Clearing the overlay keeps a Confirm from the previous case from being read as this case's
    // result.
    app.overlay.reset();
    app.in_flight_foreground = 0;
    run(c.line);
    bool held = false;
    std::optional<WorkerRequest> request = produced(held);
    ASSERT_TRUE(request);
    EXPECT_EQ(held, c.confirm);
    if (held) {
      EXPECT_TRUE(sent.empty());
    }
    EXPECT_EQ(request->conversation_id, "c1");
    EXPECT_EQ(request->kind, c.kind);
    EXPECT_EQ(request->method, c.method);
    EXPECT_EQ(request->path, c.path);
    // The argument is the untrimmed line, so "/search cats  and dogs " keeps its trailing space
    // here.
    EXPECT_EQ(request->argument, c.line);  // the line exactly as given
    EXPECT_EQ(request->lane, RequestLane::Foreground);
    std::optional<json> body = request->body;
    // Client ids are generated strings, so they are checked only for type and then erased so the
    // rest of the body can be compared exactly; the member name differs by command.
    for (const char* id : {"client_message_id", "client_request_id", "request_id"}) {
      if (body && body->contains(id)) {
        EXPECT_TRUE((*body)[id].is_string()) << id;
        body->erase(id);
      }
    }
    EXPECT_EQ(body, c.body);
    // Every line in the table must succeed without an error status.
    EXPECT_FALSE(app.status_is_error) << app.status;
  }
}

TEST_F(SlashCommands, IdsGoIntoThePathAsOneSegment) {
  // The action id of /approve and /cancel is the rest of the line; whatever it
  // holds stays inside its own segment of the path.
  struct Case {
    std::string_view line;
    std::string_view path;
  };
  // Reserved characters are percent-encoded inside one segment: '/' as %2F, '?' as %3F, '#' as
  // %23, space as %20 and '%' itself as %25, so check_api_path accepts each result.
  const Case cases[] = {
      {"/approve a/b?c#d", "assistant-actions/a%2Fb%3Fc%23d/confirm/"},
      {"/cancel x/../y", "assistant-actions/x%2F..%2Fy/cancel/"},
      {"/cancel a b", "assistant-actions/a%20b/cancel/"},
      {"/approve 50%", "assistant-actions/50%25/confirm/"},
  };
  for (const Case& c : cases) {
    sent.clear();
    app.overlay.reset();
    run(c.line);
    bool held = false;
    std::optional<WorkerRequest> request = produced(held);
    ASSERT_TRUE(request) << c.line;
    EXPECT_EQ(request->path, c.path);
    EXPECT_TRUE(api::check_api_path(request->path).has_value()) << c.line << " " << request->path;
  }

  // A dot segment is refused by the request task like any other id would be.
  for (std::string_view line : {"/approve ..", "/cancel ."}) {
    sent.clear();
    app.overlay.reset();
    run(line);
    bool held = false;
    std::optional<WorkerRequest> request = produced(held);
    ASSERT_TRUE(request) << line;
    EXPECT_FALSE(api::check_api_path(request->path)) << request->path;
  }

  // The conversation id is encoded the same way.
  app.conversations = {json{{"id", "a/b?#"}, {"mode", "smart"}}};
  sent.clear();
  run("/rename x");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "chats/a%2Fb%3F%23/");
  EXPECT_EQ(sent[0].conversation_id, "a/b?#");
}

// The expected statuses show the order of checks: busy wins over everything else, then no
// conversation, then a private conversation, then an unknown name or missing argument, and a bad
// message id last. Names are case-sensitive, so "/Help" is unknown.
TEST_F(SlashCommands, RefusalsSetTheirStatusAndChangeNothingElse) {
  struct Case {
    const char* setup;  // "busy", "none" (no conversation), "private" or "" (ready)
    std::string_view line;
    std::string_view status;
    // Busy is reported as a notice, not as an error; every other refusal sets status_is_error.
    bool error;
  };
  const Case cases[] = {
      {"busy", "/rename x", kBusyNotice, false},
      {"busy", "/foo", kBusyNotice, false},
      {"busy", "/Help", kBusyNotice, false},
      {"busy", "/use 5", kBusyNotice, false},
      {"busy", "/logout", kBusyNotice, false},
      {"busy", "/new Title", kBusyNotice, false},
      {"none", "/foo", kChooseConversationError, true},
      {"none", "/rename x", kChooseConversationError, true},
      {"none", "/archive", kChooseConversationError, true},
      {"private", "/rename x", kPrivateConversationError, true},
      {"private", "/foo", kPrivateConversationError, true},
      {"", "/foo", kUnknownCommandError, true},
      {"", "/Help", kUnknownCommandError, true},
      {"", "/", kUnknownCommandError, true},
      {"", "/ai", kUnknownCommandError, true},
      {"", "/shared   ", kUnknownCommandError, true},
      {"", "/invite", kUnknownCommandError, true},
      {"", "/rename", kUnknownCommandError, true},
      {"", "/approve", kUnknownCommandError, true},
      {"", "/cancel", kUnknownCommandError, true},
      {"", "/attach", kUnknownCommandError, true},
      {"", "/download", kUnknownCommandError, true},
      {"", "/edit abc hello", kMessageIdError, true},
      {"", "/delete", kMessageIdError, true},
      {"", "/reply", kMessageIdError, true},
      {"", "/react x \U0001F44D", kMessageIdError, true},
      {"", "/unreact + \U0001F44D", kMessageIdError, true},
      {"", "/edit 7a x", kMessageIdError, true},
      {"", "/edit 99999999999999999999 x", kMessageIdError, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    App fresh("Ann", false);
    // Only "private" gives a non-Smart mode; "none" then empties the list, and "busy" marks one
    // request in flight.
    fresh.conversations = {json{{"id", "c1"}, {"mode", std::string_view(c.setup) == "private" ? "private" : "smart"}}};
    if (std::string_view(c.setup) == "none") fresh.conversations.clear();
    if (std::string_view(c.setup) == "busy") fresh.in_flight_foreground = 1;
    // Both the global draft and the conversation's draft are set, the latter to the line itself,
    // so the test catches a refusal that empties either.
    fresh.drafts[""].text = "keep";
    fresh.drafts["c1"].text = std::string(c.line);
    fresh.overlay = overlays::Commands{};
    fresh.selected_assistant = "old";
    // A full copy taken before the call lets the checks below prove that overlay, drafts,
    // assistant and count are untouched.
    App before = fresh;
    sent.clear();
    run_slash_command(fresh, requests, c.line);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(fresh.status, c.status);
    EXPECT_EQ(fresh.status_is_error, c.error);
    EXPECT_EQ(fresh.overlay, before.overlay);
    EXPECT_EQ(fresh.drafts, before.drafts);
    EXPECT_EQ(fresh.selected_assistant, before.selected_assistant);
    EXPECT_EQ(fresh.in_flight_foreground, before.in_flight_foreground);
  }
}

// /attach checks the file type before queuing: a FIFO, a character device and a directory are
// refused with api::kNotRegularFileMessage, nothing is sent, the count stays 0 and the draft is
// kept.
TEST_F(SlashCommands, AttachRefusesAnythingButARegularFileAtOnce) {
  mirelo::testing::TempFolder folder;
  const auto fifo = folder.path() / "p";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A writer that holds the FIFO open and never writes.
  UniqueFd writer(::open(fifo.c_str(), O_RDWR | O_NONBLOCK));
  ASSERT_TRUE(writer.valid());
  std::filesystem::create_directory(folder.path() / "sub folder");
  const std::string refused[] = {"/attach " + fifo.native(), "/attach /dev/zero",
                                 "/attach \"" + (folder.path() / "sub folder").native() + "\""};
  for (const std::string& line : refused) {
    SCOPED_TRACE(line);
    // The draft holds the line itself, so a kept draft shows the refusal did not empty it.
    app.drafts["c1"] = Draft{line, line.size()};
    run(line);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(app.in_flight_foreground, 0u);
    EXPECT_EQ(app.status, api::kNotRegularFileMessage);
    EXPECT_TRUE(app.status_is_error);
    EXPECT_EQ(app.drafts["c1"].text, line);
  }
  const auto notes = folder.path() / "my notes.txt";
  mirelo::testing::write_file(notes, "notes");
  run("/attach \"" + notes.native() + "\"");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, "upload");
  EXPECT_EQ(sent[0].path, notes.native());
}

// /read, /help and /search run even with a request in flight; "/search words" still sends and
// raises the count from 1 to 2.
TEST_F(SlashCommands, HelpReadAndSearchRunWhileBusy) {
  app.in_flight_foreground = 1;
  run_slash_command(app, requests, "/read");
  EXPECT_TRUE(app.overlay && std::holds_alternative<overlays::Messages>(*app.overlay));
  run_slash_command(app, requests, "/help");
  EXPECT_EQ(app.overlay, Overlay(overlays::Help{}));
  run_slash_command(app, requests, "/search");
  EXPECT_EQ(app.overlay, Overlay(overlays::Search{}));
  run_slash_command(app, requests, "/search words");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, "search");
  EXPECT_EQ(app.in_flight_foreground, 2u);
}

// /new, /assistants and /logout need no selected conversation; their requests carry an empty
// conversation_id.
TEST_F(SlashCommands, CommandsWithoutConversationRunWithNoneSelected) {
  app.conversations.clear();
  run("/new Plans");
  run("/assistants");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].conversation_id, "");
  EXPECT_EQ(sent[1].path, "assistants/");
  run("/logout");
  ASSERT_TRUE(app.overlay && std::holds_alternative<overlays::Confirm>(*app.overlay));
  EXPECT_EQ(std::get<overlays::Confirm>(*app.overlay).request.kind, "logout");
}

// Bare /help replaces an existing Confirm overlay; bare /search and "  /new  " open their
// overlays, clear app.prompt and send nothing.
TEST_F(SlashCommands, HelpSearchAndNewOpenTheirOverlays) {
  app.overlay = overlays::Confirm{};
  run("/help");
  EXPECT_EQ(app.overlay, Overlay(overlays::Help{}));
  app.prompt = Draft{"old", 3};
  run("/search");
  EXPECT_EQ(app.overlay, Overlay(overlays::Search{}));
  EXPECT_EQ(app.prompt, Draft{});
  app.prompt = Draft{"old", 3};
  run("  /new  ");
  EXPECT_EQ(app.overlay, Overlay(overlays::NewConversation{}));
  EXPECT_EQ(app.prompt, Draft{});
  EXPECT_TRUE(sent.empty());
}

TEST_F(SlashCommands, ReadOpensTheReferenceOrTheListAndEmptiesOnlyItsOwnDraft) {
  struct Case {
    std::string_view line;
    // ##7 opens message 7 and ai:7 the AI answer; a bare /read opens the list, while "4 2" and an
    // id not loaded fail the look-up.
    std::optional<std::string_view> reader_id;  // none: the Messages overlay, or nothing on a failed look-up
    bool found;
  };
  const Case cases[] = {
      {"/read ##7", "7", true},
      {"/read ai:7", "ai:7", true},
      {"/read", std::nullopt, true},
      {"/read 4 2", std::nullopt, false},
      {"/read 9", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    app.overlay.reset();
    // Nonzero scroll and at-bottom are set so the test can see that opening a reader resets them
    // to 0 and false.
    app.reader_scroll = 9;
    app.reader_at_bottom = true;
    set_status(app, "", false);
    app.drafts["c1"] = Draft{std::string(c.line), c.line.size()};
    run(c.line);
    if (!c.found) {
      EXPECT_EQ(app.overlay, std::nullopt);
      EXPECT_EQ(app.status, kUnknownReferenceError);
      EXPECT_TRUE(app.status_is_error);
      EXPECT_EQ(app.drafts["c1"].text, c.line);  // a failed look-up keeps the draft
      continue;
    }
    ASSERT_TRUE(app.overlay);
    if (c.reader_id) {
      ASSERT_TRUE(std::holds_alternative<overlays::Reader>(*app.overlay));
      EXPECT_EQ(std::get<overlays::Reader>(*app.overlay).item.id, *c.reader_id);
      EXPECT_EQ(app.reader_scroll, 0);
      EXPECT_FALSE(app.reader_at_bottom);
    } else {
      EXPECT_TRUE(std::holds_alternative<overlays::Messages>(*app.overlay));
      EXPECT_EQ(app.message_index, 2u);  // the newest of three items
    }
    // The draft is emptied only because it held exactly the line that ran.
    EXPECT_EQ(app.drafts["c1"], Draft{});
  }

  // Run from the palette with something else in the draft: the draft stays.
  app.overlay.reset();
  app.drafts["c1"] = Draft{"my words", 8};
  run("/read 7");
  EXPECT_TRUE(app.overlay && std::holds_alternative<overlays::Reader>(*app.overlay));
  EXPECT_EQ(app.drafts["c1"], (Draft{"my words", 8}));
}

// /use with an id selects that assistant and later /ai bodies carry it as assistant_id; "/use
// default" and a bare /use clear the choice and send nothing.
TEST_F(SlashCommands, UseChoosesTheAssistantAndEmptiesOnlyItsOwnDraft) {
  app.drafts["c1"] = Draft{"/use 5", 6};
  run("/use 5");
  EXPECT_EQ(app.selected_assistant, "5");
  EXPECT_EQ(app.status, kAssistantSelectedNotice);
  EXPECT_FALSE(app.status_is_error);
  EXPECT_EQ(app.drafts["c1"], Draft{});

  run("/ai q");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ((*sent[0].body)["assistant_id"], "5");

  // From the palette, with another text in the draft: the draft stays.
  app.drafts["c1"] = Draft{"half a thought", 4};
  run("/use default");
  EXPECT_EQ(app.selected_assistant, std::nullopt);
  EXPECT_EQ(app.drafts["c1"], (Draft{"half a thought", 4}));

  // A set assistant shows that a bare /use clears rather than keeps it.
  app.selected_assistant = "7";
  run("/use");
  EXPECT_EQ(app.selected_assistant, std::nullopt);
  EXPECT_EQ(app.drafts["c1"], (Draft{"half a thought", 4}));
  EXPECT_EQ(sent.size(), 1u);
}

// A confirmed command opens Confirm over any overlay and holds the whole request, with its body
// and Foreground lane, without sending it or raising the in-flight count.
TEST_F(SlashCommands, ConfirmationHoldsTheRequestAndSendsNothing) {
  app.overlay = overlays::Help{};
  run("/delete 7");
  EXPECT_TRUE(sent.empty());
  ASSERT_TRUE(app.overlay && std::holds_alternative<overlays::Confirm>(*app.overlay));
  const WorkerRequest& held = std::get<overlays::Confirm>(*app.overlay).request;
  EXPECT_EQ(held, (WorkerRequest{"c1", "action", "chats/c1/messages/7/", "/delete 7", json{{"version", 3}},
                                 HttpMethod::Delete, RequestLane::Foreground}));
  EXPECT_EQ(app.in_flight_foreground, 0u);
}

// The client id rule of /ai, /shared, /reply and /edit rests on the
// composer's client_message_id_for.
TEST_F(SlashCommands, IdRuleRepeatsTheIdForTheSameLineAndAttachments) {
  // The lambda reads a client id member from a recorded body; get<std::string> throws if the
  // member is missing or not a string.
  auto id_of = [](const WorkerRequest& request, const char* member) { return (*request.body)[member].get<std::string>(); };
  run("/ai what now?");
  run("/ai what now?");
  ASSERT_EQ(sent.size(), 2u);
  const std::string first = id_of(sent[0], "client_request_id");
  // 36 characters is the length of a hyphenated UUID string.
  EXPECT_EQ(first.size(), 36u);
  EXPECT_EQ(first, id_of(sent[1], "client_request_id"));
  // The entry is the conversation's, shared with the composer's sends.
  ASSERT_TRUE(app.pending_sends.contains("c1"));
  // The entry's fingerprint is the line, a bar and the comma-joined attachment ids, paired with
  // the id, and it is keyed by conversation.
  EXPECT_EQ(app.pending_sends["c1"], std::make_pair(std::string("/ai what now?|a1,a2"), first));

  // Another attachment changes the fingerprint, so the id.
  app.pending_attachments["c1"].push_back(json{{"id", "a3"}});
  run("/ai what now?");
  EXPECT_NE(id_of(sent[2], "client_request_id"), first);
  EXPECT_EQ(app.pending_sends["c1"].first, "/ai what now?|a1,a2,a3");

  // Without attachments nothing follows the bar; /reply and /edit use the same entry.
  app.pending_attachments.clear();
  // Each command replaces the one shared entry, so /reply and /edit fingerprints end in a bare bar
  // when no attachments are pending.
  run("/reply 7 ok");
  EXPECT_EQ(app.pending_sends["c1"].first, "/reply 7 ok|");
  EXPECT_EQ(app.pending_sends["c1"].second, id_of(sent[3], "client_message_id"));
  run("/edit 7 fixed");
  EXPECT_EQ(app.pending_sends["c1"].first, "/edit 7 fixed|");
  EXPECT_EQ(app.pending_sends["c1"].second, id_of(sent[4], "request_id"));
  // The two lines give different fingerprints, so the /edit request gets a new id rather than the
  // one /reply used.
  EXPECT_NE(id_of(sent[4], "request_id"), id_of(sent[3], "client_message_id"));
}

}  // namespace
}  // namespace mirelo::app
