/*
 * Checks chat_message_window, which turns the selected conversation's messages and private answers
 * into lines with roles, an optional pinned header, and the slice that fits a given height. The
 * fixture keeps one conversation, c, with user id 1. add stores a message from sender 2 by default
 * under its id, so adding the same id again replaces it. The tests cover notices shown instead of
 * messages, cutting long bodies, own messages, selection marks, scrolling and the pinned header.
 * They also check that a window built from a few items equals a slice of the whole list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "support/test_palette.hpp"
#include "ui/panes.hpp"
#include "support/line_texts.hpp"

namespace mirelo::ui {
namespace {

using testing::text_of;
using testing::texts;

using nlohmann::json;
using tui::Line;
using tui::Span;

const ThemePalette kPalette = testing::distinct_palette();

std::string numbered_lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + (i < count ? "\n" : "");
  return text;
}

struct MessageWindowTest : ::testing::Test {
  app::App app{"Ann", false};
  MessageWindowTest() {
    app.user_id = "1";
    app.conversations = {json{{"id", "c"}, {"title", "Launch"}}};
  }
  app::ConversationSync& sync() {
    // operator[] creates the sync entry when absent, and marking it loaded lets its messages show
    // instead of a loading notice.
    app::ConversationSync& s = app.conversation_sync["c"];
    s.loaded = true;
    return s;
  }
  void add(std::int64_t id, std::string text, int sender = 2, json extra = json::object()) {
    json record = {{"sender", {{"id", sender}, {"display_name", "Brin"}}}, {"text", std::move(text)},
                   {"created_at", "2024-05-01T14:0" + std::to_string(id % 10) + ":00Z"}};
    record.update(extra);
    sync().messages.insert_or_assign(id, record);
  }
  std::vector<std::string> window(std::uint16_t width = 40, std::uint16_t height = 200) {
    return texts(chat_message_window(app, kPalette, width, height).lines);
  }
};

TEST_F(MessageWindowTest, NoticesInPlaceOfTheList) {
  app.conversations.clear();
  // With no conversations a start hint shows, and a private conversation shows a notice even when
  // it holds messages.
  EXPECT_EQ(window(), (std::vector<std::string>{"", "No conversations yet.", "Ctrl+N to start one."}));

  app.conversations = {json{{"id", "c"}, {"title", "Vault"}, {"mode", "private"}}};
  add(1, "secret");
  EXPECT_EQ(window(), (std::vector<std::string>{"", "Vault", "", "Open this encrypted chat in Mirelo.",
                                                "It needs Signal device linking.", "", "Tab chooses another chat.",
                                                "Ctrl+N starts a Smart chat."}));

  app.conversations = {json{{"id", "other"}}};
  // A conversation with no sync entry shows Loading… alone. An entry not yet loaded adds a leading
  // blank, and a loaded empty one says it has no messages.
  EXPECT_EQ(window(), std::vector<std::string>{"Loading…"});
  app.conversation_sync["other"];
  EXPECT_EQ(window(), (std::vector<std::string>{"", "Loading…"}));
  app.conversation_sync["other"].loaded = true;
  EXPECT_EQ(window(), (std::vector<std::string>{"", "No messages yet."}));
}

TEST_F(MessageWindowTest, LongMessagesAreCut) {
  add(1, numbered_lines(12));
  // A body shows at most eight lines; from nine lines on, the rest is replaced by the read-in-full
  // hint.
  EXPECT_EQ(window(), (std::vector<std::string>{"", "Brin  14:01", "line 1", "line 2", "line 3", "line 4", "line 5",
                                                "line 6", "line 7", "line 8", "… Ctrl+O to read full message", ""}));
  add(1, numbered_lines(8));
  EXPECT_EQ(window().size(), 11u);  // separator, header, 8 lines, separator
  add(1, numbered_lines(9));
  EXPECT_EQ(window()[10], "… Ctrl+O to read full message");

  sync().messages.clear();
  sync().ai_history = {json{{"id", "q"}, {"prompt", "a\nb\nc"}, {"answer", "short"}, {"created_at", "2024-05-01T14:00:00Z"}}};
  // A private answer is boxed to the window width, leaving 26 inner columns. Its question is cut
  // to two lines and an ellipsis, and since something was cut the hint appears and wraps inside
  // the box.
  EXPECT_EQ(window(30),
            (std::vector<std::string>{"", "╭────────────────────────────╮", "│ Mirelo · Only you  14:00   │",
                                      "│ You asked                  │", "│ a                          │",
                                      "│ b                          │", "│ …                          │",
                                      "│ Mirelo                     │", "│ short                      │",
                                      "│ … Ctrl+O to read full      │", "│ message                    │",
                                      "╰────────────────────────────╯", ""}));
}

TEST_F(MessageWindowTest, OwnMessagesAreSetApart) {
  add(1, "mine\n\nend", 1);
  add(2, "answer", 1, json{{"kind", "assistant"}});
  add(3, "theirs", 2, json{{"reactions", {{{"emoji", "👍"}, {"count", 2}}}}});
  // Sender 1 matches the user id, so the message is labelled You and every body row, blank ones
  // too, gets the bar. The same sender with kind assistant is labelled Mirelo and not set apart.
  EXPECT_EQ(window(), (std::vector<std::string>{"", "│ You  14:01", "│ mine", "│ ", "│ end", "", "Mirelo  14:02",
                                                "answer", "", "Brin  14:03", "theirs", "👍 2", ""}));
  // Without a user id, the label "You" decides (here: the display name).
  app.user_id = "";
  app.display_name = "Brin";
  // The sender name Brin now matches the display name, so the other sender's message gains the bar
  // while the assistant message stays plain.
  EXPECT_EQ(window()[10], "│ theirs");
  EXPECT_EQ(window()[7], "answer");
}

TEST_F(MessageWindowTest, MarksTheSelectedMessage) {
  add(1, "one");
  add(2, "two");
  app.selected_message_id = "2";
  MessageWindow w = chat_message_window(app, kPalette, 40, 200);
  ASSERT_EQ(texts(w.lines), (std::vector<std::string>{"", "Brin  14:01", "one", "", "Brin  14:02", "two", ""}));
  // Only the selected item's header and body carry the selection background, on the line and on
  // every non-empty span; separators stay unmarked.
  EXPECT_FALSE(w.lines[2].style.bg);
  for (int i : {4, 5}) {
    EXPECT_EQ(w.lines[i].style.bg, kPalette.selection);
    for (const Span& span : w.lines[i].spans) {
      if (!span.content.empty()) {
        EXPECT_EQ(span.style.bg, kPalette.selection);
      }
    }
  }
  EXPECT_FALSE(w.lines[6].style.bg);
  const std::vector<LineRole> roles = {LineRole::Separator, LineRole::Header, LineRole::Body, LineRole::Separator,
                                       LineRole::Header,    LineRole::Body,   LineRole::Separator};
  EXPECT_EQ(w.roles, roles);
}

TEST_F(MessageWindowTest, WindowFollowsScrollAndSelection) {
  for (int i = 1; i <= 6; ++i) add(i, numbered_lines(3));  // 5 lines per item after its separator
  sync().has_older = true;
  // Whole list: "PgUp…", then per item separator + header + 3 lines, then a separator: 1 + 30 + 1 = 32.
  std::vector<std::string> all = window(40, 200);
  ASSERT_EQ(all.size(), 32u);
  EXPECT_EQ(all[0], "PgUp for earlier messages");

  auto slice = [&](std::size_t top, std::size_t rows) {
    return std::vector<std::string>(all.begin() + top, all.begin() + std::min(all.size(), top + rows));
  };
  // With no scroll the window ends at the last line, starting at 32 − 10 = 22. chat_scroll moves
  // it up by that many lines and clamps at the top.
  EXPECT_EQ(window(40, 10), slice(22, 10));  // the newest lines
  app.chat_scroll = 5;
  EXPECT_EQ(window(40, 10), slice(17, 10));
  app.chat_scroll = 500;
  EXPECT_EQ(window(40, 10), slice(0, 10));

  // A selected item that fits: its last line second from the bottom; the scroll is ignored.
  app.selected_message_id = "2";  // lines 7..10
  // Item 2's last line, 10, lands on row 8 of 10, so the window starts at 10 − 8 = 2.
  EXPECT_EQ(window(40, 10), slice(2, 10));
  app.selected_message_id = "6";
  EXPECT_EQ(window(40, 10), slice(22, 10));
  // Taller than the window: its first line at the top.
  app.selected_message_id = "3";  // lines 12..15
  EXPECT_EQ(window(40, 4), slice(12, 4));
}

TEST_F(MessageWindowTest, PinsTheHeaderOfAMessageScrolledIntoItsMiddle) {
  add(1, numbered_lines(6));
  add(2, "tail");
  // List: sep, header 1, 6 lines, sep, header 2, tail, sep = 12 lines.
  app.chat_scroll = 6;  // top = 12 - 4 - 6 = 2: "line 1"
  MessageWindow w = chat_message_window(app, kPalette, 40, 4);
  // The top line is body text of message 1, so its header is pinned and the three remaining rows
  // show list lines from the top.
  ASSERT_TRUE(w.sticky);
  EXPECT_EQ(text_of(*w.sticky), "Brin  14:01");
  EXPECT_EQ(texts(w.lines), (std::vector<std::string>{"line 1", "line 2", "line 3"}));

  app.chat_scroll = 7;  // top = 1: the header itself
  w = chat_message_window(app, kPalette, 40, 4);
  EXPECT_FALSE(w.sticky);
  EXPECT_EQ(texts(w.lines).front(), "Brin  14:01");

  app.chat_scroll = 6;  // one row only: no room for a pinned header
  EXPECT_FALSE(chat_message_window(app, kPalette, 40, 1).sticky);
}

// The window is laid out from a few items only; it must equal the window
// cut from the whole list by the plain rule, for every selection, height and
// scroll.
TEST_F(MessageWindowTest, PartialLayoutMatchesTheWholeList) {
  sync().has_older = true;
  // Mixed body heights, including a 12-line body that gets cut, and a private answer timed between
  // messages 4 and 5 give items of many sizes.
  const int heights[] = {1, 12, 3, 1, 6, 2, 9, 1};
  for (int i = 0; i < 8; ++i) add(i + 1, numbered_lines(heights[i]));
  sync().ai_history = {json{{"id", "p"}, {"answer", numbered_lines(4)}, {"created_at", "2024-05-01T14:04:30Z"}}};

  // The whole list, with the selection marks when something is selected.
  auto whole_window = [&] {
    // A copy with no scroll and height 1000 yields the whole list, carrying the same selection
    // marks as the window under test.
    app::App copy = app;
    copy.chat_scroll = 0;
    return chat_message_window(copy, kPalette, 40, 1000);
  };
  auto whole = [&] { return whole_window().lines; };
  std::vector<Line> all = whole();
  const std::size_t total = all.size();
  // Each item's lines lie between two separators (lines without spans).
  std::vector<std::pair<std::size_t, std::size_t>> items;
  // An item is a run of lines with spans that follows a span-less separator. The PgUp line has no
  // separator before it and the final separator has nothing after it, so neither counts.
  for (std::size_t i = 0; i < total; ++i) {
    if (!all[i].spans.empty()) continue;
    std::size_t j = i + 1;
    while (j < total && !all[j].spans.empty()) ++j;
    if (j > i + 1) items.emplace_back(i + 1, j);
  }
  ASSERT_EQ(items.size(), 9u);
  const std::vector<std::string> ids = {"1", "2", "3", "4", "ai:p", "5", "6", "7", "8"};

  // sel equal to the item count stands for no selection.
  for (std::size_t sel = 0; sel <= items.size(); ++sel) {
    const bool has_selection = sel < items.size();
    if (has_selection) {
      app.selected_message_id = ids[sel];
    } else {
      app.selected_message_id.reset();
    }
    const MessageWindow all_window = whole_window();
    all = all_window.lines;
    const std::vector<LineRole>& roles = all_window.roles;
    for (std::size_t hm = 1; hm <= 16; ++hm) {
      for (std::uint16_t scroll : {0, 1, 4, 9, 30, 200}) {
        app.chat_scroll = scroll;
        const std::size_t max_top = total > hm ? total - hm : 0;
        std::size_t top;
        if (has_selection) {
          auto [s, e] = items[sel];
          std::size_t want = e - s > hm - 1 ? s : (e > hm - 1 ? e - (hm - 1) : 0);
          top = std::min(max_top, want);
        } else {
          top = max_top > scroll ? max_top - scroll : 0;
        }
        std::optional<std::string> sticky;
        // A header is pinned only when the top line is body text or a box's bottom edge, the
        // window is past the first line, and it has at least two rows. The search back stops at a
        // separator, so a header from another item is never pinned.
        if (top > 0 && (roles[top] == LineRole::Body || roles[top] == LineRole::BoxBottom) && hm >= 2) {
          for (std::size_t i = top; i-- > 0;) {
            if (roles[i] == LineRole::Separator) break;
            if (roles[i] == LineRole::Header) {
              sticky = text_of(all[i]);
              break;
            }
          }
        }
        // A pinned header takes one row, so one fewer list line shows.
        const std::size_t rows = sticky ? hm - 1 : hm;
        std::vector<Line> expected(all.begin() + top, all.begin() + std::min(total, top + rows));
        MessageWindow got = chat_message_window(app, kPalette, 40, static_cast<std::uint16_t>(hm));
        ASSERT_EQ(texts(got.lines), texts(expected)) << "selection " << sel << " height " << hm << " scroll " << scroll;
        ASSERT_EQ(got.sticky ? std::optional<std::string>(text_of(*got.sticky)) : std::nullopt, sticky)
            << "selection " << sel << " height " << hm << " scroll " << scroll;
        // Comparing whole lines checks styles too, selection marks included.
        ASSERT_EQ(got.lines, expected);  // the selection marks too
        ASSERT_EQ(got.roles, std::vector<LineRole>(roles.begin() + static_cast<std::ptrdiff_t>(top),
                                                   roles.begin() + static_cast<std::ptrdiff_t>(top + got.lines.size())));
      }
    }
  }
}

TEST_F(MessageWindowTest, HostileTextIsCleaned) {
  add(1, "\x1b]0;owned\x07hi\x1b[2J\r\u009b31m there", 2,
      json{{"sender", {{"id", 2}, {"display_name", "Ev\x1b[5me"}}}, {"attachments", {{{"name", "a\u0085b"}}}}});
  std::vector<std::string> lines = window();
  // Escape, BEL, CR and C1 characters are removed from the text, the sender and the file name,
  // while their printable neighbours stay.
  EXPECT_EQ(lines, (std::vector<std::string>{"", "Ev[5me  14:01", "]0;ownedhi[2J31m there", "File: ab", ""}));
}

}  // namespace
}  // namespace mirelo::ui
