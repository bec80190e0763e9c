/*
 * Tests handle_overlay_key, which routes each key event by the kind of overlay currently open. It
 * updates the App's indices, scroll positions, prompt and overlay, and sends a request when an
 * action completes. The fixture builds three Smart conversations with five messages in c1; press
 * feeds one key, and sent collects what was requested. Cases share one fixture, so each loop
 * resets the fields it depends on. One of these is in_flight_foreground, since a foreground
 * request still in flight makes a send wait.
 */
#include "app/overlay_keys.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/composer.hpp"
#include "app/message_actions.hpp"
#include "app/readable_items.hpp"
#include "app/slash_commands.hpp"
#include "support/recording_chat.hpp"

namespace mirelo::app {
namespace {

using nlohmann::json;
using term::KeyCode;
using term::KeyEvent;

// Shorthands for key events; ctrl adds the term::kControl modifier to a character.
KeyEvent key(KeyCode code) { return KeyEvent::key(code); }
KeyEvent ch(char32_t c) { return KeyEvent::character(c); }
KeyEvent ctrl(char32_t c) { return KeyEvent::character(c, term::kControl); }

// The selected Smart conversation c1 with five messages, beside two other
// forward targets; requests are recorded.
struct OverlayKeys : ::testing::Test, mirelo::testing::RecordingChat {
  OverlayKeys() {
    app.conversations = {json{{"id", "c1"}, {"mode", "smart"}, {"title", "Plans"}},
                         json{{"id", "c2"}, {"mode", "smart"}, {"title", "Design Group"}},
                         json{{"id", "c3"}, {"mode", "smart"}, {"title", "Travel"}}};
    ConversationSync& sync = app.conversation_sync["c1"];
    sync.loaded = true;
    // Creation times one second apart keep the readable order equal to id order, so message_index
    // n is item n+1.
    for (int id = 1; id <= 5; ++id) {
      json record{{"id", id}, {"text", "message " + std::to_string(id)},
                  {"created_at", "2024-05-01T10:00:0" + std::to_string(id) + "Z"}};
      if (id == 3) {  // attachments only: not forwardable
        record["text"] = "";
        record["attachments"] = json::array({{{"id", "f"}}});
      }
      sync.messages.insert_or_assign(id, std::move(record));
    }
  }

  // Feeds one key to handle_overlay_key together with the fixture's recorded requests.
  void press(const KeyEvent& event) { handle_overlay_key(app, requests, event); }

  // Looks up an item as readable_items builds it, so expectations compare against the exact value
  // the overlays hold. A missing id fails the test and returns an empty item.
  ReadableItem item(const std::string& id) {
    for (ReadableItem& candidate : readable_items(app)) {
      if (candidate.id == id) return candidate;
    }
    ADD_FAILURE() << "no item " << id;
    return {};
  }

  // Returns the open overlay as O, or null when no overlay is open or another kind is.
  template <class O>
  const O* open() const {
    return app.overlay ? std::get_if<O>(&*app.overlay) : nullptr;
  }
};

// With no overlay open, keys are ignored: nothing opens and nothing is sent.
TEST_F(OverlayKeys, NoOverlayNoEffect) {
  press(key(KeyCode::Enter));
  EXPECT_EQ(app.overlay, std::nullopt);
  EXPECT_TRUE(sent.empty());
}

// Up and PageUp move five lines toward 0, and Down and PageDown move five toward 65535, both
// saturating: 2 Up gives 0, and 65533 Down gives 65535. Other keys leave the scroll alone, and
// Help stays open.
TEST_F(OverlayKeys, HelpScrollsByFiveWithinItsRange) {
  struct Case {
    std::uint16_t from;
    KeyEvent event;
    std::uint16_t to;
  };
  const Case cases[] = {
      {7, key(KeyCode::Up), 2},         {2, key(KeyCode::Up), 0},       {3, key(KeyCode::PageUp), 0},
      {7, key(KeyCode::Down), 12},      {7, key(KeyCode::PageDown), 12}, {65533, key(KeyCode::Down), 65535},
      {7, key(KeyCode::Enter), 7},      {7, ch('j'), 7},                 {7, key(KeyCode::Home), 7},
  };
  for (const Case& c : cases) {
    app.overlay = overlays::Help{};
    app.help_scroll = c.from;
    press(c.event);
    EXPECT_EQ(app.help_scroll, c.to) << c.from;
    EXPECT_EQ(app.overlay, Overlay(overlays::Help{}));
  }
}

// Up from 0 giving 18 shows that the unfiltered palette has 19 lines and wraps. The "re" filter
// leaves 15 lines (0..14). With no match the index is left alone.
TEST_F(OverlayKeys, CommandsRowsWrapOverTheFilteredLines) {
  struct Case {
    std::string prompt;
    std::size_t from;
    KeyCode code;
    std::size_t to;
  };
  const Case cases[] = {
      {"", 0, KeyCode::Up, 18},   {"", 18, KeyCode::Down, 0}, {"", 4, KeyCode::Down, 5},
      {"re", 14, KeyCode::Down, 0}, {"re", 0, KeyCode::Up, 14},
      {"zz", 3, KeyCode::Down, 3},  {"zz", 3, KeyCode::Up, 3},  // nothing matches: nothing moves
  };
  for (const Case& c : cases) {
    app.overlay = overlays::Commands{};
    app.prompt = Draft{c.prompt, c.prompt.size()};
    app.command_index = c.from;
    press(key(c.code));
    EXPECT_EQ(app.command_index, c.to) << c.prompt << " from " << c.from;
    EXPECT_EQ(app.overlay, Overlay(overlays::Commands{}));
  }

  // In the palette, PageUp and PageDown scroll help_scroll by five, clamped at 0, rather than
  // moving the row.
  app.help_scroll = 3;
  press(key(KeyCode::PageUp));
  EXPECT_EQ(app.help_scroll, 0);
  press(key(KeyCode::PageDown));
  EXPECT_EQ(app.help_scroll, 5);

  app.command_index = 4;
  // Typing edits the filter, so the highlight returns to the first row.
  press(ch('x'));  // goes to the prompt
  EXPECT_EQ(app.command_index, 0u);
  EXPECT_EQ(app.overlay, Overlay(overlays::Commands{}));
}

// Enter runs the highlighted line of the filtered list. A command needing arguments opens
// Arguments with a cleared prompt, one with its own overlay opens it, and one with a request sends
// it.
TEST_F(OverlayKeys, CommandsEnterRunsOrAsksForArguments) {
  struct Case {
    std::string prompt;
    std::size_t index;
    std::optional<Overlay> overlay;  // what is open afterwards
    std::optional<std::string> sent_line;  // the line of the request sent, if one
  };
  const std::optional<std::string> nothing;
  const Case cases[] = {
      {"", 0, overlays::Arguments{"/read"}, nothing},
      {"", 1, overlays::NewConversation{}, nothing},         // runs at once
      {"re", 99, overlays::Arguments{"/delete"}, nothing},    // past the end: the last line
      {"zz", 0, overlays::Help{}, nothing},                   // nothing matches: /help
      {"search", 0, overlays::Search{}, nothing},
      {"assis", 0, std::nullopt, "/assistants"},
      {"rename Big plans", 0, std::nullopt, "/rename Big plans"},  // a space: the prompt is the line
      {"/rename X", 0, std::nullopt, "/rename X"},
      {"help me", 0, overlays::Help{}, nothing},
      {"use", 0, overlays::Arguments{"/use"}, nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    sent.clear();
    // Reset so that a request left in flight by an earlier case does not hold back this one.
    app.in_flight_foreground = 0;
    app.overlay = overlays::Commands{};
    app.prompt = Draft{c.prompt, c.prompt.size()};
    app.command_index = c.index;
    press(key(KeyCode::Enter));
    EXPECT_EQ(app.overlay, c.overlay);
    if (c.sent_line) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].argument, *c.sent_line);
    } else {
      EXPECT_TRUE(sent.empty());
    }
    // Opening Arguments clears the prompt, so the filter text does not become the argument.
    if (c.overlay && std::holds_alternative<overlays::Arguments>(*c.overlay)) {
      EXPECT_EQ(app.prompt, Draft{});
    }
  }

  // The commands that wait for confirmation open it straight away.
  for (std::string prompt : {"arch", "logout"}) {
    app.overlay = overlays::Commands{};
    app.prompt = Draft{prompt, prompt.size()};
    app.command_index = 0;
    press(key(KeyCode::Enter));
    // The Confirm overlay holds the complete request, which is sent as it is on Enter.
    ASSERT_TRUE(open<overlays::Confirm>()) << prompt;
    EXPECT_EQ(open<overlays::Confirm>()->request.argument, prompt == "arch" ? "/archive" : "/logout");
  }
}

// Search, NewConversation and Arguments put their command before the trimmed prompt. A prompt that
// is empty or only whitespace sends nothing and keeps the overlay.
TEST_F(OverlayKeys, PromptOverlaysRunTheirCommandWithTheTrimmedPrompt) {
  struct Case {
    Overlay overlay;
    std::string prompt;
    std::optional<std::string> line;  // the request's line; none: nothing runs and the overlay stays
  };
  const Case cases[] = {
      {overlays::Search{}, "  cats ", "/search cats"},
      {overlays::Search{}, " \t ", std::nullopt},
      {overlays::NewConversation{}, "Trip to Rome", "/new Trip to Rome"},
      {overlays::NewConversation{}, "", std::nullopt},
      {overlays::Arguments{"/rename"}, " New name ", "/rename New name"},
      {overlays::Arguments{"/invite"}, "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    sent.clear();
    app.in_flight_foreground = 0;
    app.overlay = c.overlay;
    app.prompt = Draft{c.prompt, c.prompt.size()};
    press(key(KeyCode::Enter));
    if (!c.line) {
      EXPECT_TRUE(sent.empty());
      EXPECT_EQ(app.overlay, c.overlay);
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].argument, *c.line);
    EXPECT_EQ(app.overlay, std::nullopt);
  }

  // A command without a request leaves what it opened.
  app.overlay = overlays::Arguments{"/read"};
  // "#2" names message 2. /read opens the Reader instead of sending a request.
  app.prompt = Draft{"#2", 2};
  press(key(KeyCode::Enter));
  ASSERT_TRUE(open<overlays::Reader>());
  EXPECT_EQ(open<overlays::Reader>()->item.id, "2");

  // In these prompt overlays, PageUp and PageDown scroll help_scroll by five, and Left resets
  // command_index. None of these keys closes the overlay.
  for (Overlay overlay : {Overlay(overlays::Search{}), Overlay(overlays::NewConversation{}),
                          Overlay(overlays::Arguments{"/ai"})}) {
    app.overlay = overlay;
    app.help_scroll = 7;
    press(key(KeyCode::PageUp));
    EXPECT_EQ(app.help_scroll, 2);
    press(key(KeyCode::PageDown));
    EXPECT_EQ(app.help_scroll, 7);
    app.command_index = 3;
    press(key(KeyCode::Left));
    EXPECT_EQ(app.command_index, 0u);
    EXPECT_EQ(app.overlay, overlay);
  }
}

// Only Enter acts: other keys, including y and Ctrl+E, leave Confirm open. Enter sends the held
// request as it is, closes the overlay and counts the request in in_flight_foreground.
TEST_F(OverlayKeys, ConfirmEnterSendsTheHeldRequestUnchanged) {
  const WorkerRequest held{"c1", "action", "chats/c1/messages/2/", "/delete 2", json{{"version", 5}},
                           HttpMethod::Delete, RequestLane::Foreground};
  for (KeyEvent other : {ch('y'), key(KeyCode::Up), key(KeyCode::Backspace), ctrl('e')}) {
    app.overlay = overlays::Confirm{held};
    press(other);
    EXPECT_EQ(app.overlay, Overlay(overlays::Confirm{held}));
  }
  EXPECT_TRUE(sent.empty());
  press(key(KeyCode::Enter));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], held);
  EXPECT_EQ(app.overlay, std::nullopt);
  EXPECT_EQ(app.in_flight_foreground, 1u);
}

// With five messages, Up and Down step by one and stop at 0 and 4. PageUp, PageDown, Home and End
// reach the ends here.
TEST_F(OverlayKeys, MessagesMoveAndOpenTheReader) {
  struct Case {
    std::size_t from;
    KeyCode code;
    std::size_t to;
  };
  const Case cases[] = {
      {2, KeyCode::Up, 1},   {0, KeyCode::Up, 0},       {2, KeyCode::Down, 3},  {4, KeyCode::Down, 4},
      {4, KeyCode::PageUp, 0}, {0, KeyCode::PageDown, 4}, {3, KeyCode::Home, 0}, {1, KeyCode::End, 4},
  };
  for (const Case& c : cases) {
    app.overlay = overlays::Messages{};
    app.message_index = c.from;
    press(key(c.code));
    EXPECT_EQ(app.message_index, c.to) << c.from;
    EXPECT_EQ(app.overlay, Overlay(overlays::Messages{}));
  }

  app.message_index = 1;
  app.reader_scroll = 9;
  // Enter opens the Reader on item 2 (index 1) and starts it at the top.
  press(key(KeyCode::Enter));
  ASSERT_TRUE(open<overlays::Reader>());
  EXPECT_EQ(open<overlays::Reader>()->item, item("2"));
  EXPECT_EQ(app.reader_scroll, 0);

  // An index past the end opens the row the overlay highlights, the last.
  app.overlay = overlays::Messages{};
  app.message_index = 40;
  press(key(KeyCode::Enter));
  ASSERT_TRUE(open<overlays::Reader>());
  EXPECT_EQ(open<overlays::Reader>()->item.id, "5");
  // The stored index is also clamped to the highlighted row.
  EXPECT_EQ(app.message_index, 4u);

  // With nothing to read, Enter does nothing.
  app.conversation_sync.clear();
  app.overlay = overlays::Messages{};
  app.message_index = 0;
  press(key(KeyCode::Enter));
  EXPECT_EQ(app.overlay, Overlay(overlays::Messages{}));
  // With no items, End leaves the index at 0.
  press(key(KeyCode::End));
  EXPECT_EQ(app.message_index, 0u);
}

// PageUp and PageDown move ten lines here, and every move is capped at reader_scroll_limit. End
// sets reader_at_bottom with scroll 0, while Home and every move clear it. Keys with no reader
// meaning change nothing.
TEST_F(OverlayKeys, ReaderScrollsWithinItsLimit) {
  struct Case {
    std::uint16_t limit;
    std::uint16_t scroll;
    bool at_bottom;
    KeyEvent event;
    std::uint16_t new_scroll;
    bool new_at_bottom;
  };
  const Case cases[] = {
      {20, 0, false, key(KeyCode::Down), 1, false},
      {20, 5, false, key(KeyCode::PageDown), 15, false},
      {20, 15, false, key(KeyCode::PageDown), 20, false},  // not past the limit
      {20, 20, false, key(KeyCode::Down), 20, false},
      {20, 30, false, key(KeyCode::Up), 19, false},        // a scroll past the limit counts as the limit
      {20, 3, false, key(KeyCode::PageUp), 0, false},
      {20, 0, false, key(KeyCode::Up), 0, false},
      {20, 0, true, key(KeyCode::Up), 19, false},          // from the last page: one line above it
      {20, 5, true, key(KeyCode::Down), 16, false},
      {20, 25, true, key(KeyCode::PageUp), 0, false},
      {20, 25, true, key(KeyCode::PageDown), 10, false},
      {20, 7, true, key(KeyCode::Home), 0, false},
      {20, 7, false, key(KeyCode::End), 0, true},
      {0, 0, false, key(KeyCode::Down), 0, false},          // a short item does not scroll
      {0, 4, true, key(KeyCode::PageUp), 0, false},
      {65535, 65530, false, key(KeyCode::PageDown), 65535, false},
      {20, 7, true, ch('j'), 7, true},
      {20, 7, false, key(KeyCode::Enter), 7, false},
  };
  for (const Case& c : cases) {
    app.overlay = overlays::Reader{item("1")};
    app.reader_scroll_limit = c.limit;
    app.reader_scroll = c.scroll;
    app.reader_at_bottom = c.at_bottom;
    press(c.event);
    EXPECT_EQ(app.reader_scroll, c.new_scroll) << c.limit << " " << c.scroll << " " << c.at_bottom;
    EXPECT_EQ(app.reader_at_bottom, c.new_at_bottom) << c.limit << " " << c.scroll << " " << c.at_bottom;
    EXPECT_EQ(app.overlay, Overlay(overlays::Reader{item("1")}));
  }
}

// index points at the App field each overlay moves. MessageActions has four entries, Reaction six,
// and ForwardText one per target. Left and Right act as Up and Down, and neither end wraps.
TEST_F(OverlayKeys, ItemOverlaysMoveWithinTheirEntries) {
  struct Case {
    Overlay overlay;
    std::size_t App::*index;
    std::size_t from;
    KeyCode code;
    std::size_t to;
  };
  const ReadableItem two = item("2");
  const Case cases[] = {
      {overlays::MessageActions{two}, &App::action_index, 0, KeyCode::Left, 0},
      {overlays::MessageActions{two}, &App::action_index, 2, KeyCode::Up, 1},
      {overlays::MessageActions{two}, &App::action_index, 2, KeyCode::Right, 3},
      {overlays::MessageActions{two}, &App::action_index, 3, KeyCode::Down, 3},
      {overlays::MessageActions{two}, &App::action_index, 1, KeyCode::End, 3},
      {overlays::MessageActions{two}, &App::action_index, 2, KeyCode::Home, 0},
      {overlays::Reaction{two}, &App::reaction_index, 4, KeyCode::Down, 5},
      {overlays::Reaction{two}, &App::reaction_index, 5, KeyCode::Right, 5},
      {overlays::Reaction{two}, &App::reaction_index, 0, KeyCode::End, 5},
      {overlays::Reaction{two}, &App::reaction_index, 0, KeyCode::Up, 0},
      {overlays::ForwardText{two}, &App::forward_index, 1, KeyCode::Down, 2},  // three targets
      {overlays::ForwardText{two}, &App::forward_index, 2, KeyCode::Down, 2},
      {overlays::ForwardText{two}, &App::forward_index, 0, KeyCode::End, 2},
      {overlays::ForwardText{two}, &App::forward_index, 2, KeyCode::Left, 1},
      {overlays::ForwardText{two}, &App::forward_index, 2, KeyCode::Home, 0},
  };
  for (const Case& c : cases) {
    app.overlay = c.overlay;
    app.*c.index = c.from;
    press(key(c.code));
    EXPECT_EQ(app.*c.index, c.to) << c.overlay.index() << " from " << c.from;
    EXPECT_EQ(app.overlay, c.overlay);
  }

  // No target left after filtering: the index stays at 0.
  app.overlay = overlays::ForwardText{two};
  // "zz" matches none of the three conversation titles.
  app.prompt = Draft{"zz", 2};
  app.forward_index = 0;
  press(key(KeyCode::Down));
  EXPECT_EQ(app.forward_index, 0u);
}

// Action indices 0 to 3 are reply, react, forward and read, each tried from a fresh MessageActions
// on item 2.
TEST_F(OverlayKeys, MessageActionsRunTheChosenAction) {
  const ReadableItem two = item("2");
  auto start = [&](std::size_t index) {
    app.selected_message_id = "2";
    app.action_index = index;
    app.overlay = overlays::MessageActions{two};
  };

  start(0);
  press(key(KeyCode::Enter));
  EXPECT_EQ(app.overlay, std::nullopt);
  // Replying records the item as c1's reply target, closes the overlay and ends the selection.
  ASSERT_TRUE(app.reply_targets.contains("c1"));
  EXPECT_EQ(app.reply_targets["c1"], two);
  EXPECT_EQ(app.selected_message_id, std::nullopt);

  start(1);
  app.reaction_index = 3;
  press(key(KeyCode::Enter));
  ASSERT_TRUE(open<overlays::Reaction>());
  EXPECT_EQ(open<overlays::Reaction>()->item, two);
  // The Reaction overlay opens with its highlight reset to the first entry.
  EXPECT_EQ(app.reaction_index, 0u);

  start(2);
  press(key(KeyCode::Enter));
  ASSERT_TRUE(open<overlays::ForwardText>());
  EXPECT_EQ(open<overlays::ForwardText>()->item, two);

  start(3);
  press(key(KeyCode::Enter));
  ASSERT_TRUE(open<overlays::Reader>());
  EXPECT_EQ(open<overlays::Reader>()->item, two);
  // Reading from the actions menu sets message_index to the item's position, 1 for item 2.
  EXPECT_EQ(app.message_index, 1u);

  // A refused action leaves the overlay open with its reason.
  app.selected_message_id = "3";
  app.action_index = 2;
  app.overlay = overlays::MessageActions{item("3")};
  // Item 3 has only attachments, so forwarding is refused: no request is sent, and the notice goes
  // in status.
  press(key(KeyCode::Enter));
  EXPECT_TRUE(open<overlays::MessageActions>());
  EXPECT_EQ(app.status, kNotForwardableNotice);
  EXPECT_TRUE(sent.empty());
}

// Ctrl+E reacts, Ctrl+W forwards, Ctrl+O reads and Ctrl+R replies from each of the three item
// overlays, each time on that overlay's own item.
TEST_F(OverlayKeys, ActionShortcutsWorkInEveryItemOverlay) {
  const ReadableItem four = item("4");
  for (Overlay overlay : {Overlay(overlays::MessageActions{four}), Overlay(overlays::Reaction{four}),
                          Overlay(overlays::ForwardText{four})}) {
    SCOPED_TRACE(overlay.index());
    app.overlay = overlay;
    press(ctrl('e'));
    ASSERT_TRUE(open<overlays::Reaction>());
    EXPECT_EQ(open<overlays::Reaction>()->item, four);

    app.overlay = overlay;
    press(ctrl('w'));
    ASSERT_TRUE(open<overlays::ForwardText>());
    EXPECT_EQ(open<overlays::ForwardText>()->item, four);

    app.overlay = overlay;
    press(ctrl('o'));
    ASSERT_TRUE(open<overlays::Reader>());
    EXPECT_EQ(open<overlays::Reader>()->item, four);

    app.reply_targets.clear();
    app.selected_message_id = "4";
    app.overlay = overlay;
    press(ctrl('r'));
    EXPECT_EQ(app.overlay, std::nullopt);
    EXPECT_EQ(app.reply_targets["c1"], four);
    EXPECT_EQ(app.selected_message_id, std::nullopt);
  }
}

// With a foreground request in flight, Enter only posts kBusyNotice as a non-error status and
// keeps the overlay. Once the request clears, the same Enter sends the highlighted reaction for
// item 2 with active set, and closes the overlay.
TEST_F(OverlayKeys, ReactionEnterSendsOrWaits) {
  app.overlay = overlays::Reaction{item("2")};
  app.reaction_index = 1;
  app.in_flight_foreground = 1;
  press(key(KeyCode::Enter));
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(app.status, kBusyNotice);
  EXPECT_FALSE(app.status_is_error);
  EXPECT_TRUE(open<overlays::Reaction>());

  app.in_flight_foreground = 0;
  press(key(KeyCode::Enter));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, "reaction");
  EXPECT_EQ(sent[0].path, "chats/c1/messages/2/reactions/");
  EXPECT_EQ(sent[0].body, (json{{"emoji", "\u2764\uFE0F"}, {"active", true}}));
  EXPECT_EQ(app.overlay, std::nullopt);
}

// Targets are c1, c2 and c3 in that order, and the prompt filters them by title, so "dsg" leaves
// only Design Group. An index past the filtered list sends nothing and keeps the overlay.
TEST_F(OverlayKeys, ForwardTextEnterSendsToTheHighlightedTarget) {
  struct Case {
    std::string prompt;
    std::size_t index;
    std::optional<std::string> target;
  };
  const Case cases[] = {
      {"", 0, "c1"},
      {"", 2, "c3"},
      {"dsg", 0, "c2"},
      {"", 3, std::nullopt},  // past the end: nothing
      {"zz", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt + " " + std::to_string(c.index));
    sent.clear();
    app.in_flight_foreground = 0;
    app.overlay = overlays::ForwardText{item("2")};
    app.prompt = Draft{c.prompt, c.prompt.size()};
    app.forward_index = c.index;
    press(key(KeyCode::Enter));
    if (!c.target) {
      EXPECT_TRUE(sent.empty());
      EXPECT_TRUE(open<overlays::ForwardText>());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, "forward");
    EXPECT_EQ(sent[0].conversation_id, *c.target);
    // The argument encodes the source conversation, the message id and the target.
    EXPECT_EQ(sent[0].argument, "forward:c1:2:" + *c.target);
    EXPECT_EQ(app.overlay, std::nullopt);
  }
}

TEST_F(OverlayKeys, ForwardTextTypingFiltersAndOtherKeysDoNothing) {
  const Overlay forward = overlays::ForwardText{item("2")};
  // Printable characters (r too: only Ctrl+R replies), Backspace and Delete
  // go to the filter and reset the highlight.
  for (KeyEvent event : {ch('r'), ch('D'), key(KeyCode::Backspace), key(KeyCode::Delete)}) {
    app.overlay = forward;
    app.forward_index = 2;
    press(event);
    EXPECT_EQ(app.forward_index, 0u);
    EXPECT_EQ(app.overlay, forward);
  }
  // Other Control chords, Tab and the like change nothing.
  for (KeyEvent event : {ctrl('a'), ctrl('u'), key(KeyCode::Tab), key(KeyCode::PageDown), KeyEvent::function(2)}) {
    app.overlay = forward;
    app.prompt = Draft{"de", 2};
    app.forward_index = 1;
    press(event);
    EXPECT_EQ(app.forward_index, 1u);
    EXPECT_EQ(app.prompt, (Draft{"de", 2}));
    EXPECT_EQ(app.overlay, forward);
  }
  // In the other item overlays a letter does nothing at all.
  app.overlay = overlays::Reaction{item("2")};
  app.reaction_index = 2;
  press(ch('x'));
  EXPECT_EQ(app.reaction_index, 2u);
  EXPECT_EQ(app.prompt, (Draft{"de", 2}));
}

// Typing into a prompt goes through the composer's handle_draft_key.
TEST_F(OverlayKeys, PromptKeysEditThePrompt) {
  for (Overlay overlay : {Overlay(overlays::Commands{}), Overlay(overlays::Search{}),
                          Overlay(overlays::NewConversation{}), Overlay(overlays::Arguments{"/ai"}),
                          Overlay(overlays::ForwardText{item("2")})}) {
    SCOPED_TRACE(overlay.index());
    app.overlay = overlay;
    app.prompt = Draft{};
    // Typing x and then Backspace checks deletion as well as insertion, leaving "ds" with the
    // cursor at 2.
    press(ch('d'));
    press(ch('x'));
    press(key(KeyCode::Backspace));
    press(ch('s'));
    EXPECT_EQ(app.prompt, (Draft{"ds", 2}));
    EXPECT_EQ(app.overlay, overlay);
  }
  // The filtered palette then runs the line under the highlight.
  app.overlay = overlays::Commands{};
  app.prompt = Draft{};
  // Typed one character at a time, "arch" narrows the palette to the archive command, which asks
  // for confirmation.
  for (char32_t c : std::u32string(U"arch")) press(ch(c));
  press(key(KeyCode::Enter));
  ASSERT_TRUE(open<overlays::Confirm>());
  EXPECT_EQ(open<overlays::Confirm>()->request.kind, "archive");
}

}  // namespace
}  // namespace mirelo::app
