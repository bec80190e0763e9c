/*
 * Drives the key and paste handlers, either through an InputContext of a chosen terminal size or
 * through a scripted ChatScenario, then checks App state and outgoing requests. normalize_key
 * first turns raw control bytes and AltGr chords into canonical events. handle_key_event and
 * handle_paste_event then apply a minimum terminal size. In the chat pane a key is offered in turn
 * to Esc handling, the open overlay, the selected message, the focused list, and finally the
 * global chords and the draft. Every case starts from a fresh fixture so no state carries between
 * cases.
 */
#include "app/key_handling.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/readable_items.hpp"
#include "support/chat_scenario.hpp"

namespace mirelo::app {
namespace {

using term::KeyCode;
using term::KeyEvent;

// Owns the App, pane and request sender that the handlers change. at(w, h) wraps them in an
// InputContext with the width and height under test, so the same state can be driven at different
// sizes.
struct Fixture {
  App app{"Explorer", true};
  TerminalPane pane;
  RequestSender requests;
  InputContext at(std::uint16_t w, std::uint16_t h) { return InputContext{app, pane, requests, w, h}; }
};

TEST(NormalizeKey, MapsControlCharactersAndAltGr) {
  struct Case { KeyEvent in; KeyEvent want; };
  // Raw control bytes map back to Control plus a character: 0x11 is 0x71 ('q') minus 0x60, so it
  // becomes Ctrl+Q; 0 becomes Ctrl+Space, and 0x1D and 0x1F become Ctrl+5 and Ctrl+7, while 27
  // stays a bare byte. Control+Alt on a character is taken as AltGr and loses both modifiers;
  // Control+Super keeps them.
  const std::vector<Case> cases = {
      {KeyEvent::character(0x11), KeyEvent::character(U'q', term::kControl)},
      {KeyEvent::character(0), KeyEvent::character(U' ', term::kControl)},
      {KeyEvent::character(26), KeyEvent::character(U'z', term::kControl)},
      {KeyEvent::character(0x1D), KeyEvent::character(U'5', term::kControl)},
      {KeyEvent::character(0x1F), KeyEvent::character(U'7', term::kControl)},
      {KeyEvent::character(27), KeyEvent::character(27)},
      {KeyEvent::character(U'Q', term::kControl | term::kShift),
       KeyEvent::character(U'q', term::kControl | term::kShift)},
      {KeyEvent::character(U'Q', term::kShift), KeyEvent::character(U'Q', term::kShift)},
      {KeyEvent::character(U'\u00e9', term::kControl | term::kAlt), KeyEvent::character(U'\u00e9')},
      {KeyEvent::character(U'\u00e9', term::kControl | term::kSuper),
       KeyEvent::character(U'\u00e9', term::kControl | term::kSuper)},
      {KeyEvent::key(KeyCode::Enter, term::kAlt), KeyEvent::key(KeyCode::Enter, term::kAlt)},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_key(c.in), c.want) << static_cast<int>(c.in.ch);
}

// 40 columns is under the 45-column floor. Ctrl+C is still consumed and disarms the pane prefix,
// but it does not quit; the raw Ctrl+Q byte quits even at this size.
TEST(KeyDispatch, CtrlQQuitsAtAnySizeAndOtherKeysWaitForTheSizeFloor) {
  Fixture f;
  f.pane.prefix_armed = true;
  EXPECT_TRUE(handle_key_event(f.at(40, 20), KeyEvent::character(U'c', term::kControl)));
  EXPECT_FALSE(f.app.quit);
  EXPECT_FALSE(f.pane.prefix_armed);

  EXPECT_TRUE(handle_key_event(f.at(40, 20), KeyEvent::character(0x11)));
  EXPECT_TRUE(f.app.quit);
}

TEST(KeyDispatch, ChatPaneQuitKeys) {
  // At 110x34 the chat pane is live and every form of Ctrl+C quits. Ctrl+Alt+C normalises to plain
  // AltGr text and does not.
  struct Case { KeyEvent key; bool quits; };
  for (const Case& c : {Case{KeyEvent::character(U'q', term::kControl), true},
                        Case{KeyEvent::character(U'c', term::kControl), true},
                        Case{KeyEvent::character(U'C', term::kControl | term::kShift), true},
                        Case{KeyEvent::character(0x03), true},
                        Case{KeyEvent::character(U'c', term::kControl | term::kAlt), false},
                        Case{KeyEvent::character(U'c'), false},
                        Case{KeyEvent::key(KeyCode::Esc), false}}) {
    Fixture f;
    EXPECT_TRUE(handle_key_event(f.at(110, 34), c.key));
    EXPECT_EQ(f.app.quit, c.quits) << static_cast<int>(c.key.ch) << " " << int(c.key.modifiers);
  }
}

// A release is reported as unhandled and does nothing. A repeat of the same chord acts like a
// press.
TEST(KeyDispatch, ReleasesAreIgnored) {
  Fixture f;
  KeyEvent release = KeyEvent::character(U'q', term::kControl);
  release.kind = term::KeyKind::Release;
  EXPECT_FALSE(handle_key_event(f.at(110, 34), release));
  EXPECT_FALSE(f.app.quit);
  KeyEvent repeat = release;
  repeat.kind = term::KeyKind::Repeat;
  EXPECT_TRUE(handle_key_event(f.at(110, 34), repeat));
  EXPECT_TRUE(f.app.quit);
}

// The floor is 45 columns by 18 rows; one column or one row short drops the paste and returns
// false.
TEST(PasteDispatch, DroppedBelowTheSizeFloor) {
  Fixture f;
  EXPECT_FALSE(handle_paste_event(f.at(44, 40), "text"));
  EXPECT_FALSE(handle_paste_event(f.at(80, 17), "text"));
  EXPECT_TRUE(handle_paste_event(f.at(45, 18), "text"));
}


// Two conversations, "7" selected with messages 41 and 42 loaded.
struct Chat {
  testing::ChatScenario s;
  // After the list and a tick, this answers the messages request with two messages and has_older
  // set, so PageUp later has an older page to ask for, and the AI history with an empty array. The
  // last take_sent discards these setup requests.
  Chat() {
    s.list({testing::conversation("7", "Design"), testing::conversation("8", "Ops")});
    s.tick();
    s.reply("messages", testing::page({testing::message(41, "a", "2024-05-01T10:00:00Z"),
                                       testing::message(42, "b", "2024-05-01T10:01:00Z")},
                                      nlohmann::json{{"has_older", true}}));
    s.reply("ai-history", nlohmann::json::array());
    s.take_sent();
  }
};

// Joins request kinds with single spaces, e.g. "messages ai-history", so a case can compare the
// whole sequence at once.
std::string kinds(const std::vector<WorkerRequest>& requests) {
  std::string out;
  for (const WorkerRequest& r : requests) out += (out.empty() ? "" : " ") + r.kind;
  return out;
}

TEST(KeyDispatch, StepsTakeTheKeyInOrder) {
  using testing::ChatScenario;
  const KeyEvent esc = KeyEvent::key(KeyCode::Esc);
  const KeyEvent enter = KeyEvent::key(KeyCode::Enter);
  const KeyEvent up = KeyEvent::key(KeyCode::Up);
  const KeyEvent down = KeyEvent::key(KeyCode::Down);
  auto ctrl = [](char32_t c) { return KeyEvent::character(c, term::kControl); };
  struct Case {
    const char* name;
    std::function<void(ChatScenario&)> setup;
    KeyEvent key;
    std::function<void(ChatScenario&)> check;
  };
  // Each case sets state that two dispatch steps would react to and checks that the earlier step
  // took the key.
  const std::vector<Case> cases = {
      {"Esc in the Reader returns to Messages",
       [](ChatScenario& s) { s.app.overlay = overlays::Reader{testing::item_with_id("41")}; }, esc,
       [](ChatScenario& s) { EXPECT_EQ(s.app.overlay, Overlay(overlays::Messages{})); }},
      {"Esc closes another overlay", [](ChatScenario& s) { s.app.overlay = overlays::Help{}; }, esc,
       [](ChatScenario& s) { EXPECT_FALSE(s.app.overlay); }},
      {"Esc before the overlay keys, with a message selected",
       [](ChatScenario& s) {
         // With both an overlay and a selection, one Esc only closes the overlay, so the selection
         // survives.
         s.app.overlay = overlays::Help{};
         s.app.selected_message_id = "41";
       },
       esc, [](ChatScenario& s) { EXPECT_EQ(s.app.selected_message_id, "41"); }},
      {"Esc clears the message selection",
       [](ChatScenario& s) {
         // Esc removes one layer at a time: first the selection, keeping the reply target; the
         // next case shows a later Esc dropping the target.
         s.app.selected_message_id = "41";
         s.app.reply_targets["7"] = testing::item_with_id("41");
       },
       esc,
       [](ChatScenario& s) {
         EXPECT_FALSE(s.app.selected_message_id);
         EXPECT_TRUE(s.app.reply_targets.contains("7"));
       }},
      {"Esc then drops the reply target", [](ChatScenario& s) { s.app.reply_targets["7"] = testing::item_with_id("41"); },
       esc, [](ChatScenario& s) { EXPECT_FALSE(s.app.reply_targets.contains("7")); }},
      {"an open overlay keeps the keys from the draft", [](ChatScenario& s) { s.app.overlay = overlays::Help{}; },
       KeyEvent::character(U'x'), [](ChatScenario& s) { EXPECT_EQ(s.draft().text, ""); }},
      {"Up on the draft's first line selects the newest message", [](ChatScenario& s) { s.type("ab"); }, up,
       [](ChatScenario& s) { EXPECT_EQ(s.app.selected_message_id, "42"); }},
      {"Up below the first line moves in the draft", [](ChatScenario& s) { s.type("ab\ncd"); }, up,
       [](ChatScenario& s) {
         // Typing "ab\ncd" leaves the cursor at column 2 of the second line, so Up moves it to
         // offset 2 on the first line instead of selecting a message.
         EXPECT_FALSE(s.app.selected_message_id);
         EXPECT_EQ(s.draft().cursor, 2u);
       }},
      {"Up on a selected message moves to the older one", [](ChatScenario& s) { s.app.selected_message_id = "42"; },
       up, [](ChatScenario& s) { EXPECT_EQ(s.app.selected_message_id, "41"); }},
      {"Down on the newest message leaves the selection",
       [](ChatScenario& s) {
         // Down from the newest message ends message selection and snaps chat_scroll back to 0.
         s.app.selected_message_id = "42";
         s.app.chat_scroll = 4;
       },
       down,
       [](ChatScenario& s) {
         EXPECT_FALSE(s.app.selected_message_id);
         EXPECT_EQ(s.app.chat_scroll, 0);
       }},
      {"Down on an older message moves to the newer one", [](ChatScenario& s) { s.app.selected_message_id = "41"; },
       down, [](ChatScenario& s) { EXPECT_EQ(s.app.selected_message_id, "42"); }},
      {"Enter on a selected message opens its actions", [](ChatScenario& s) { s.app.selected_message_id = "41"; },
       enter,
       [](ChatScenario& s) {
         ASSERT_TRUE(s.app.overlay);
         EXPECT_EQ(overlay_kind(*s.app.overlay), OverlayKind::MessageActions);
         EXPECT_TRUE(s.sent().empty());
       }},
      {"Ctrl+R on a selected message makes it the reply target",
       [](ChatScenario& s) { s.app.selected_message_id = "41"; }, ctrl(U'r'),
       [](ChatScenario& s) {
         ASSERT_NE(reply_target(s.app), nullptr);
         EXPECT_EQ(reply_target(s.app)->id, "41");
         EXPECT_FALSE(s.app.selected_message_id);
       }},
      {"typing on a selected message goes to the draft", [](ChatScenario& s) { s.app.selected_message_id = "41"; },
       KeyEvent::character(U'h'),
       [](ChatScenario& s) {
         EXPECT_FALSE(s.app.selected_message_id);
         EXPECT_EQ(s.draft().text, "h");
       }},
      {"other keys on a selected message are chat keys", [](ChatScenario& s) { s.app.selected_message_id = "41"; },
       ctrl(U'k'),
       [](ChatScenario& s) {
         EXPECT_FALSE(s.app.selected_message_id);
         EXPECT_EQ(s.app.overlay, Overlay(overlays::Commands{}));
       }},
      {"a selected message with the list focused: chat keys",
       [](ChatScenario& s) {
         // With the list focused, Down moves to conversation "8" and clears the selected message;
         // loading "8" sends messages and then ai-history.
         s.app.selected_message_id = "41";
         s.app.list_focused = true;
       },
       down,
       [](ChatScenario& s) {
         EXPECT_EQ(s.app.selected_conversation_id(), "8");
         EXPECT_FALSE(s.app.selected_message_id);
         EXPECT_EQ(kinds(s.sent()), "messages ai-history");
       }},
      {"Tab focuses the list", [](ChatScenario&) {}, KeyEvent::key(KeyCode::BackTab),
       [](ChatScenario& s) { EXPECT_TRUE(s.app.list_focused); }},
      {"the focused list ignores draft keys", [](ChatScenario& s) { s.app.list_focused = true; },
       KeyEvent::character(U'x'), [](ChatScenario& s) { EXPECT_EQ(s.draft().text, ""); }},
      {"Up in the focused list wraps and polls", [](ChatScenario& s) { s.app.list_focused = true; }, up,
       [](ChatScenario& s) {
         // Up from the first of two conversations wraps to the last, "8", and requests its data.
         EXPECT_EQ(s.app.selected_conversation_id(), "8");
         EXPECT_EQ(kinds(s.sent()), "messages ai-history");
       }},
      {"Enter in the focused list opens the conversation",
       [](ChatScenario& s) {
         // Enter in the focused list returns focus to the draft and reloads the conversation
         // rather than sending the typed "x".
         s.app.list_focused = true;
         s.type("x");
       },
       enter,
       [](ChatScenario& s) {
         EXPECT_FALSE(s.app.list_focused);
         EXPECT_EQ(kinds(s.sent()), "messages ai-history");
       }},
      {"Ctrl+K works in the focused list", [](ChatScenario& s) { s.app.list_focused = true; }, ctrl(U'k'),
       [](ChatScenario& s) { EXPECT_EQ(s.app.overlay, Overlay(overlays::Commands{})); }},
      {"Shift+Enter adds a line", [](ChatScenario& s) { s.type("a"); }, KeyEvent::key(KeyCode::Enter, term::kShift),
       [](ChatScenario& s) {
         EXPECT_EQ(s.draft().text, "a\n");
         EXPECT_TRUE(s.sent().empty());
       }},
      {"Alt+Enter adds a line", [](ChatScenario& s) { s.type("a"); }, KeyEvent::key(KeyCode::Enter, term::kAlt),
       [](ChatScenario& s) { EXPECT_EQ(s.draft().text, "a\n"); }},
      {"Enter sends", [](ChatScenario& s) { s.type("a"); }, enter,
       [](ChatScenario& s) { EXPECT_EQ(kinds(s.sent()), "send"); }},
      {"PageUp scrolls and pages back", [](ChatScenario&) {}, KeyEvent::key(KeyCode::PageUp),
       [](ChatScenario& s) {
         // One page is 10 rows. Because has_older was set, the scroll also asks for an older page.
         EXPECT_EQ(s.app.chat_scroll, 10);
         EXPECT_EQ(kinds(s.sent()), "older");
       }},
      {"PageUp while a request is in flight only scrolls",
       [](ChatScenario& s) {
         // With a foreground request in flight no older page is asked for, and the offset
         // saturates: 65530 plus 10 stops at 65535.
         s.app.in_flight_foreground = 1;
         s.app.chat_scroll = 65530;
       },
       KeyEvent::key(KeyCode::PageUp),
       [](ChatScenario& s) {
         EXPECT_EQ(s.app.chat_scroll, 65535);
         EXPECT_TRUE(s.sent().empty());
       }},
      {"PageDown stops at the newest line", [](ChatScenario& s) { s.app.chat_scroll = 4; },
       KeyEvent::key(KeyCode::PageDown), [](ChatScenario& s) { EXPECT_EQ(s.app.chat_scroll, 0); }},
      {"F1 opens the help at its top", [](ChatScenario& s) { s.app.help_scroll = 5; }, KeyEvent::function(1),
       [](ChatScenario& s) {
         EXPECT_EQ(s.app.overlay, Overlay(overlays::Help{}));
         EXPECT_EQ(s.app.help_scroll, 0);
       }},
      {"Ctrl+F opens an empty search",
       [](ChatScenario& s) {
         // Opening search, like Ctrl+N below, empties the shared prompt so text from an earlier
         // overlay does not carry over.
         s.app.prompt = Draft{"old", 3};
         s.app.search_results = {nlohmann::json::object()};
       },
       ctrl(U'f'),
       [](ChatScenario& s) {
         EXPECT_EQ(s.app.overlay, Overlay(overlays::Search{}));
         EXPECT_EQ(s.app.prompt, Draft{});
         EXPECT_TRUE(s.app.search_results.empty());
       }},
      {"Ctrl+Shift+K opens the commands at their top", [](ChatScenario& s) { s.app.command_index = 3; },
       KeyEvent::character(U'K', term::kControl | term::kShift),
       [](ChatScenario& s) {
         EXPECT_EQ(s.app.overlay, Overlay(overlays::Commands{}));
         EXPECT_EQ(s.app.command_index, 0u);
       }},
      {"Ctrl+N asks for a title", [](ChatScenario& s) { s.app.prompt = Draft{"old", 3}; }, ctrl(U'n'),
       [](ChatScenario& s) {
         EXPECT_EQ(s.app.overlay, Overlay(overlays::NewConversation{}));
         EXPECT_EQ(s.app.prompt, Draft{});
       }},
      {"Ctrl+L refreshes the list in the foreground", [](ChatScenario&) {}, KeyEvent::character(0x0C),
       [](ChatScenario& s) {
         // 0x0C is the raw Ctrl+L byte. The refresh must use the foreground lane.
         ASSERT_EQ(kinds(s.sent()), "chats");
         EXPECT_EQ(s.sent()[0].lane, RequestLane::Foreground);
       }},
      {"Ctrl+O lists the messages", [](ChatScenario&) {}, ctrl(U'o'),
       [](ChatScenario& s) {
         EXPECT_EQ(s.app.overlay, Overlay(overlays::Messages{}));
         EXPECT_EQ(s.app.message_index, 1u);
       }},
      {"other Control chords go to the draft", [](ChatScenario& s) { s.type("ab"); }, ctrl(U'a'),
       [](ChatScenario& s) { EXPECT_EQ(s.draft().cursor, 0u); }},
      {"Alt+x is ignored", [](ChatScenario&) {}, KeyEvent::character(U'x', term::kAlt),
       [](ChatScenario& s) { EXPECT_EQ(s.draft().text, ""); }},
      {"AltGr text is typed", [](ChatScenario&) {}, KeyEvent::character(U'\u00e9', term::kControl | term::kAlt),
       [](ChatScenario& s) { EXPECT_EQ(s.draft().text, "\u00e9"); }},
  };
  // Each case gets a fresh Chat. take_sent after setup clears the requests that setup caused, so
  // sent() holds only what the key did, and every key must be reported as handled.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chat chat;
    c.setup(chat.s);
    chat.s.take_sent();
    EXPECT_TRUE(chat.s.key(c.key));
    c.check(chat.s);
  }
}

// A paste lands in the open overlay's prompt if it has one, otherwise in the draft; Help, Reader
// and Confirm drop it. A paste clears the message selection only when no overlay is open, and the
// forward overlay also resets forward_index to 0.
TEST(PasteDispatch, LandsInTheOpenPromptOrTheDraft) {
  using testing::ChatScenario;
  struct Case {
    const char* name;
    std::optional<Overlay> overlay;
    std::string prompt;
    std::string draft;
  };
  const std::vector<Case> cases = {
      {"composer", std::nullopt, "", "a\nb\tc\nd"},
      {"commands", Overlay(overlays::Commands{}), "a\nb\tc\nd", ""},
      {"search", Overlay(overlays::Search{}), "a\nb\tc\nd", ""},
      {"new conversation", Overlay(overlays::NewConversation{}), "a\nb\tc\nd", ""},
      {"arguments", Overlay(overlays::Arguments{"/rename"}), "a\nb\tc\nd", ""},
      {"forward target", Overlay(overlays::ForwardText{}), "a\nb\tc\nd", ""},
      {"help", Overlay(overlays::Help{}), "", ""},
      {"reader", Overlay(overlays::Reader{}), "", ""},
      {"confirm", Overlay(overlays::Confirm{}), "", ""},
  };
  for (const Case& c : cases) {
    Chat chat;
    chat.s.app.overlay = c.overlay;
    chat.s.app.selected_message_id = "41";
    chat.s.app.forward_index = 2;
    // Line breaks arrive as CR LF or a lone CR; both keep the line.
    EXPECT_TRUE(chat.s.paste("a\r\nb\x1b\tc\x07\rd")) << c.name;
    // ESC and BEL bytes are dropped and the tab is kept, so the pasted text becomes "a\nb\tc\nd".
    EXPECT_EQ(chat.s.app.prompt.text, c.prompt) << c.name;
    EXPECT_EQ(chat.s.draft().text, c.draft) << c.name;
    EXPECT_EQ(chat.s.app.selected_message_id.has_value(), c.overlay.has_value()) << c.name;
    const bool forward = c.overlay && overlay_kind(*c.overlay) == OverlayKind::ForwardText;
    EXPECT_EQ(chat.s.app.forward_index, forward ? 0u : 2u) << c.name;
  }

  // The draft limit is all or nothing: 4 bytes on top of kDraftLimit - 3 would overflow, so the
  // whole paste is refused and the size is unchanged; 3 bytes fill the draft exactly.
  Chat full;
  full.s.draft() = Draft{std::string(kDraftLimit - 3, 'x'), 0};
  full.s.paste("abcd");
  EXPECT_EQ(full.s.draft().text.size(), kDraftLimit - 3);
  full.s.paste("abc");
  EXPECT_EQ(full.s.draft().text.size(), kDraftLimit);
}

// In demo mode Enter shows kDemoRequestNotice instead of sending and keeps the draft, so the
// newline typed afterwards continues "hello".
TEST(KeyDispatch, DemoTypingAndEnter) {
  testing::ChatScenario s(true);
  s.type("hello");
  EXPECT_EQ(s.draft(), (Draft{"hello", 5}));
  s.press(KeyCode::Enter);
  EXPECT_EQ(s.app.status, kDemoRequestNotice);
  s.type("\nmore");
  EXPECT_EQ(s.draft().text, "hello\nmore");
}

}  // namespace
}  // namespace mirelo::app
