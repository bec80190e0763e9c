/*
 * Tests the chat composer. `wrap_draft` wraps a draft and locates its cursor, helpers build the
 * placeholder and attachment texts, and `composer_height` sizes the composer. The fixture fills an
 * App with one conversation "c" titled "Ops", sets its draft or reply target, then calls `draw`.
 * That call sizes the composer, places it in the pane's last rows, draws it and records the
 * frame's cursor, so each draw reflects the state set just before it.
 */
#include "ui/composer_view.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "support/test_palette.hpp"
#include "tui/buffer.hpp"
#include "tui/frame.hpp"

namespace mirelo::ui {
namespace {

using nlohmann::json;
using tui::Rect;

// Cell colours below are compared against this palette's entries.
const ThemePalette kPalette = testing::distinct_palette();

TEST(WrapDraft, ClustersTabsWideCharactersAndTheCursor) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t cursor;
    std::uint16_t width;
    std::vector<std::string> lines;
    std::size_t line, column;
  };
  // `1 + family.size()` in the joined-emoji case shows that the cursor is a byte offset into the
  // text, not a count of clusters.
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one cluster, two columns
  const std::vector<Case> cases = {
      {"empty", "", 0, 10, {""}, 0, 0},
      {"exact width: an empty line follows, the cursor at its start", "abc", 3, 3, {"abc", ""}, 1, 0},
      {"one past the width", "abcd", 4, 3, {"abc", "d"}, 1, 1},
      {"cursor at the break goes to the next line", "abcdef", 3, 3, {"abc", "def", ""}, 1, 0},
      {"a tab is four spaces and four columns", "a\tb", 2, 10, {"a    b"}, 0, 5},
      {"a tab that does not fit starts a line", "ab\t", 3, 5, {"ab", "    "}, 1, 4},
      {"a wide character that would pass the width starts a line", "abc\u754c", 6, 4, {"abc", "\u754c"}, 1, 2},
      {"a wide character that ends exactly at the width", "ab\u754c", 5, 4, {"ab\u754c", ""}, 1, 0},
      {"a joined emoji is one cluster", "a" + family + "b", 1 + family.size(), 3, {"a" + family, "b"}, 1, 0},
      {"line feeds break lines", "ab\ncd", 3, 10, {"ab", "cd"}, 1, 0},
      {"cursor on the line feed stays on its line", "ab\ncd", 2, 10, {"ab", "cd"}, 0, 2},
      {"a full line then a line feed gives no extra line", "abc\n", 4, 3, {"abc", ""}, 1, 0},
      {"a cursor inside a cluster is not placed", "\u00e9x", 1, 10, {"\u00e9x"}, 0, 0},
      {"width 0 counts as 1", "ab", 2, 0, {"a", "b", ""}, 2, 0},
  };
  for (const Case& c : cases) {
    WrappedDraft wrapped = wrap_draft(c.text, c.cursor, c.width);
    EXPECT_EQ(wrapped.lines, c.lines) << c.name;
    EXPECT_EQ(wrapped.cursor_line, c.line) << c.name;
    EXPECT_EQ(wrapped.cursor_column, c.column) << c.name;
  }
}

TEST(ComposerTexts, PlaceholderAndBadge) {
  struct Case { bool is_private; std::size_t files; bool conversations; const char* title; const char* want; };
  // The private case wins over the attachments case.
  for (const Case& c : {Case{true, 2, true, "Ops", "Open this encrypted conversation in the app."},
                        Case{false, 1, true, "Ops", "Message \u00b7 1 file(s) attached"},
                        Case{false, 0, true, "##  Ops \x1b", "Message #Ops"},
                        Case{false, 0, true, "Team ## notes", "Message #Team ## notes"},
                        Case{false, 0, true, "", "Message #"},
                        Case{false, 0, false, "A little room to think.", "Message"}}) {
    EXPECT_EQ(composer_placeholder(c.is_private, c.files, c.conversations, c.title), c.want) << c.want;
  }
  EXPECT_EQ(attachments_badge(1), " 1 file attached ");
  EXPECT_EQ(attachments_badge(2), " 2 files attached ");
}

// One chat pane rectangle with the composer drawn in its last rows.
struct ComposerFixture : ::testing::Test {
  app::App app{"Ann", false};
  tui::Buffer buffer;
  std::optional<tui::Position> cursor;
  Rect composer;

  void SetUp() override {
    app.conversations = {json{{"id", "c"}, {"title", "Ops"}}};
    app.conversation_sync["c"].loaded = true;
  }
  // Puts the draft's cursor at its end (byte `text.size()`).
  void type(std::string text) { app.drafts["c"] = app::Draft{text, text.size()}; }
  // A reply target makes the composer draw its reply banner above the text.
  void reply_to(std::string sender, std::string text) {
    app.reply_targets["c"] = app::ReadableItem{"5", std::move(sender), std::move(text), "", std::nullopt, json{}, false};
  }
  // Gives the title height passed to `composer_height`: 3 rows for panes of 10 rows or more, 2
  // from 7, else 1.
  static std::uint16_t title_height(std::uint16_t h) { return h >= 10 ? 3 : h >= 7 ? 2 : 1; }
  void draw(std::uint16_t w, std::uint16_t h, bool terminal_focused = false) {
    const Rect pane{0, 0, w, h};
    // A fresh buffer each time, so nothing from an earlier draw remains.
    buffer = tui::Buffer(pane);
    const std::uint16_t c = composer_height(app, pane, title_height(h));
    // The composer takes the pane's last c rows; with h 20 and c 4 it starts at row 16.
    composer = Rect{0, static_cast<std::uint16_t>(h - c), w, c};
    tui::Frame frame(buffer);
    draw_composer(frame, app, composer, pane, kPalette, terminal_focused);
    cursor = frame.cursor();
  }
  std::string row(std::uint16_t y) const { return buffer.row_text(y); }
  // The cells' text from column x to the row's end, trailing spaces dropped.
  std::string text_at(std::uint16_t x, std::uint16_t y) const {
    std::string out;
    for (std::uint16_t i = x; i < buffer.area().width; ++i) out += buffer.cell(i, y).symbol.str();
    // On a row of spaces, `find_last_not_of` returns npos, and npos + 1 wraps to 0, so the result
    // is empty.
    return out.substr(0, out.find_last_not_of(' ') + 1);
  }
};

TEST_F(ComposerFixture, HeightFollowsLinesCapBannerAndSmallPanes) {
  struct Case { std::uint16_t pane_height; int lines; bool banner; std::uint16_t want; };
  // One text line gives 3 rows. Seven lines are capped at 7 rows in a 30-row pane and lower in
  // smaller panes. The banner adds one row.
  for (const Case& c : {Case{30, 1, false, 3}, Case{30, 7, false, 7}, Case{30, 7, true, 8},
                        Case{9, 1, false, 3}, Case{9, 7, false, 6}, Case{9, 7, true, 7},
                        Case{6, 1, false, 2}, Case{6, 7, false, 3}, Case{6, 7, true, 4},
                        Case{3, 7, true, 2}}) {
    std::string text = "1";
    for (int i = 2; i <= c.lines; ++i) text += "\n" + std::to_string(i);
    type(text);
    app.reply_targets.clear();
    if (c.banner) reply_to("Bo", "hi");
    const Rect pane{0, 0, 60, c.pane_height};
    EXPECT_EQ(composer_height(app, pane, title_height(c.pane_height)), c.want)
        << c.pane_height << " rows, " << c.lines << " lines, banner " << c.banner;
  }
  // Wrapped rows count, not line feeds: 60 columns leave 54 for the text.
  type(std::string(54 * 2 + 1, 'x'));
  app.reply_targets.clear();
  // 109 'x' wrap into three 54-column rows: 3 text rows plus the 2 other rows of the one-line case
  // give 5.
  EXPECT_EQ(composer_height(app, Rect{0, 0, 60, 30}, 3), 5);
}

TEST_F(ComposerFixture, ExactWidthDraftPutsTheCursorOnTheNextRow) {
  // 50 columns: margin 2, text from column 4, 44 columns wide.
  type(std::string(44, 'a'));
  draw(50, 20);
  ASSERT_EQ(composer.height, 4);
  std::string rule;
  for (int i = 0; i < 50; ++i) rule += "\u2500";
  EXPECT_EQ(row(16), rule);
  EXPECT_EQ(buffer.cell(0, 16).fg, kPalette.border);
  // The prompt mark sits at column 2, and the 44 'a' fill columns 4 to 47 exactly. The cursor
  // therefore falls on the empty line that follows.
  EXPECT_EQ(row(17), "  \u203a " + std::string(44, 'a') + "  ");
  EXPECT_EQ(buffer.cell(2, 17).fg, kPalette.accent);
  EXPECT_EQ(row(18), std::string(50, ' '));
  EXPECT_EQ(cursor, (tui::Position{4, 18}));

  // A tab is drawn as four spaces and the cursor after it moves four columns.
  app.drafts["c"] = app::Draft{"a\tb", 2};
  draw(50, 20);
  EXPECT_EQ(text_at(4, 18), "a    b");
  // One line now gives height 3, so the text row is 18. The cursor after "a" and the tab is at
  // column 4 + 1 + 4 = 9.
  EXPECT_EQ(cursor, (tui::Position{9, 18}));
}

TEST_F(ComposerFixture, TallDraftScrollsToTheCursorBelowTheBanner) {
  type("l1\nl2\nl3\nl4\nl5\nl6\nl7");
  reply_to("Bo\x1b[31m", "  see \n\t the  notes  ");
  draw(60, 30);
  ASSERT_EQ(composer.height, 8);
  // Height 8 at row 22: the rule is row 22, the banner row 23, and six text rows take 24 to 29.
  EXPECT_EQ(composer.y, 22);
  // Only the escape byte is removed from the sender; "[31m" stays as text. The reply text's runs
  // of spaces, line feed and tab become single spaces.
  EXPECT_EQ(text_at(0, 23), "  \u21b3 Reply to Bo[31m \u00b7 see the notes   [Esc] cancel");
  for (std::uint16_t x = 2; x < 58; ++x) {
    EXPECT_EQ(buffer.cell(x, 23).bg, kPalette.private_panel) << x;
    EXPECT_EQ(buffer.cell(x, 23).fg, kPalette.accent) << x;
  }
  EXPECT_NE(buffer.cell(58, 23).bg, kPalette.private_panel);
  // Six text rows show lines 2 to 7; the cursor is on the last one.
  EXPECT_EQ(text_at(0, 24), "  \u203a l2");
  EXPECT_EQ(text_at(4, 29), "l7");
  // The cursor is at the end of "l7": column 4 + 2, on the last text row.
  EXPECT_EQ(cursor, (tui::Position{6, 29}));

  // The cursor on the first line scrolls back to the top.
  app.drafts["c"].cursor = 1;
  draw(60, 30);
  EXPECT_EQ(text_at(4, 24), "l1");
  EXPECT_EQ(text_at(4, 29), "l6");
  EXPECT_EQ(cursor, (tui::Position{5, 24}));
}

TEST_F(ComposerFixture, AttachmentsBadgeOnTheRule) {
  app.pending_attachments["c"] = {json{{"id", "a1"}}};
  draw(60, 20);
  // " 1 file attached " is 17 columns, ending two columns before the right edge.
  EXPECT_EQ(buffer.row_text(composer.y).substr(41 * 3), " 1 file attached \u2500\u2500");
  EXPECT_EQ(buffer.cell(41, composer.y).bg, kPalette.panel);
  EXPECT_EQ(buffer.cell(42, composer.y).fg, kPalette.accent);
  EXPECT_EQ(text_at(4, static_cast<std::uint16_t>(composer.y + 1)), "Message \u00b7 1 file(s) attached");
  EXPECT_EQ(buffer.cell(4, static_cast<std::uint16_t>(composer.y + 1)).fg, kPalette.muted);

  app.pending_attachments["c"].push_back(json{{"id", "a2"}});
  type("x");
  draw(60, 20);
  // The two-file badge is one column longer, so it starts at column 40.
  EXPECT_EQ(buffer.row_text(composer.y).substr(40 * 3), " 2 files attached \u2500\u2500");
  EXPECT_EQ(text_at(4, static_cast<std::uint16_t>(composer.y + 1)), "x");
}

TEST_F(ComposerFixture, PlaceholderWithAndWithoutConversations) {
  draw(60, 20);
  EXPECT_TRUE(text_at(4, 18).starts_with("Message #")) << row(18);
  // With an empty draft the cursor stands at the placeholder's first column.
  EXPECT_EQ(cursor, (tui::Position{4, 18}));

  app.conversations.clear();
  draw(60, 20);
  EXPECT_EQ(text_at(0, 18), "  \u203a Message");
  EXPECT_EQ(buffer.cell(4, 18).fg, kPalette.muted);
}

TEST_F(ComposerFixture, CursorOnlyWhileTheComposerHasTheKeyboard) {
  type("hi");
  struct Case { const char* name; bool selected; bool list; bool overlay; bool terminal; bool cursor; };
  for (const Case& c : {Case{"composer", false, false, false, false, true},
                        Case{"message selected", true, false, false, false, false},
                        Case{"list focused", false, true, false, false, false},
                        Case{"overlay open", false, false, true, false, false},
                        Case{"terminal focused", false, false, false, true, false}}) {
    app.selected_message_id = c.selected ? std::optional<std::string>("5") : std::nullopt;
    app.list_focused = c.list;
    app.overlay = c.overlay ? std::optional<app::Overlay>(app::overlays::Help{}) : std::nullopt;
    draw(60, 20, c.terminal);
    EXPECT_EQ(cursor.has_value(), c.cursor) << c.name;
    if (c.cursor) {
      // After "hi" the cursor is at column 4 + 2 on the single text row 18.
      EXPECT_EQ(*cursor, (tui::Position{6, 18})) << c.name;
    }
    // The prompt mark turns muted while the list has the keyboard.
    EXPECT_EQ(buffer.cell(2, 18).fg, c.list ? kPalette.muted : kPalette.accent) << c.name;
  }
}

}  // namespace
}  // namespace mirelo::ui
