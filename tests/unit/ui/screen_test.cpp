/*
 * Checks `draw_screen`'s layout across screen sizes and app states: the size-floor notice, bar
 * heights, header and footer text, pane widths, frame junctions and status rows. It also checks
 * the helpers it uses: `terminal_pane_size` against the drawn frame, `heading_text`, key-hint
 * spans and `themed_block`. `Screen` holds a drawn buffer and the frame's cursor. Its readers join
 * cell symbols, find the columns in a row that hold a glyph, and find the rows whose frame column
 * holds one. Those two searches let tests locate rules and junctions without hard-coding the whole
 * layout.
 */
#include "ui/screen.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "presentation/palette.hpp"
#include "tui/buffer.hpp"
#include "tui/frame.hpp"

namespace mirelo::ui {
namespace {

using presentation::split_chat_terminal;
using presentation::terminal_pane_size;
using tui::Rect;

const ThemePalette kPalette = palette_for(Theme::Dusk);

struct Screen {
  tui::Buffer buffer;
  std::optional<tui::Position> cursor;

  std::string cells(std::uint16_t x, std::uint16_t y, std::uint16_t n) const {
    std::string out;
    // Joins the symbols of n cells in a row, so multi-cell words can be compared as one string.
    for (std::uint16_t i = 0; i < n; ++i) out += buffer.cell(static_cast<std::uint16_t>(x + i), y).symbol.str();
    return out;
  }
  std::string glyph(std::uint16_t x, std::uint16_t y) const { return cells(x, y, 1); }
  std::string row(std::uint16_t y) const { return buffer.row_text(y); }
  // The columns of every cell in row y whose symbol is `symbol`.
  std::vector<std::uint16_t> columns_of(std::uint16_t y, std::string_view symbol) const {
    std::vector<std::uint16_t> xs;
    // Scans the full width, so a test can assert both where a glyph is and that it appears nowhere
    // else in the row.
    for (std::uint16_t x = 0; x < buffer.area().width; ++x) {
      if (buffer.cell(x, y).symbol == symbol) xs.push_back(x);
    }
    return xs;
  }
  // Rows whose frame column (x = 1) holds `symbol`.
  std::vector<std::uint16_t> rows_with_left(std::string_view symbol) const {
    std::vector<std::uint16_t> ys;
    for (std::uint16_t y = 0; y < buffer.area().height; ++y) {
      // Column 1 is the outer frame's left edge; a "├" there marks a horizontal rule meeting the
      // frame.
      if (buffer.cell(1, y).symbol == symbol) ys.push_back(y);
    }
    return ys;
  }
};

Screen draw(std::uint16_t w, std::uint16_t h, const app::App& app) {
  Screen s{tui::Buffer(Rect{0, 0, w, h}), std::nullopt};
  tui::Frame frame(s.buffer);
  draw_screen(frame, app, kPalette, nullptr, false);
  s.cursor = frame.cursor();
  return s;
}

// An app built this way shows "Demo" as its header status (see the edition test), unlike ("Ana",
// false), which shows "Connecting…".
app::App demo_app() { return app::App("Explorer", true); }

TEST(DrawScreen, BelowTheSizeFloorOnlyTheNoticeShows) {
  // 44 is one column under the 45-column floor and 17 one row under the 18-row floor; either alone
  // forces the notice.
  for (auto [w, h] : {std::pair<std::uint16_t, std::uint16_t>{44, 40}, {80, 17}}) {
    Screen s = draw(w, h, demo_app());
    std::vector<std::string> rows = s.buffer.lines();
    EXPECT_EQ(rows[0].substr(0, 24), "Mirelo Workbench Edition") << w << "x" << h;
    EXPECT_EQ(rows[1], std::string(w, ' '));
    EXPECT_TRUE(rows[2].starts_with("Please resize to at least 45 \u00d7 18."));
    EXPECT_TRUE(rows[3].starts_with("Ctrl+Q to quit."));
    for (std::size_t y = 4; y < rows.size(); ++y) EXPECT_EQ(rows[y], std::string(w, ' ')) << y;
    for (std::uint16_t y = 0; y < h; ++y) {
      for (std::uint16_t x = 0; x < w; ++x) ASSERT_EQ(s.buffer.cell(x, y).bg, kPalette.background);
    }
    EXPECT_FALSE(s.cursor.has_value());
  }
  // Exactly 45 × 18 is accepted and draws the rounded frame corners.
  Screen s = draw(45, 18, demo_app());
  EXPECT_EQ(s.glyph(1, 1), "\u256d");
  EXPECT_EQ(s.glyph(43, 16), "\u256f");
}

TEST(DrawScreen, BarsGrowToThreeRowsFromHeight28) {
  // At 27 rows the header text sits on row 2 and its rule on row 3.
  Screen low = draw(110, 27, demo_app());
  EXPECT_EQ(low.cells(4, 2, 6), "mirelo");  // header text on the header's first row
  EXPECT_EQ(low.rows_with_left("\u251c"), (std::vector<std::uint16_t>{3, 23}));
  EXPECT_EQ(low.cells(4, 24, 7), "[Enter]");

  // At 28 rows the header grows by one row, moving its text and rule down one. The footer rule
  // stays at row 23 and its hints at row 24.
  Screen high = draw(110, 28, demo_app());
  EXPECT_EQ(high.cells(4, 3, 6), "mirelo");
  EXPECT_EQ(high.rows_with_left("\u251c"), (std::vector<std::uint16_t>{4, 23}));
  EXPECT_EQ(high.cells(4, 24, 7), "[Enter]");
}

TEST(DrawScreen, HeaderNamesTheEditionFrom60Columns) {
  // Under 60 columns the edition name is dropped and the header shows only "mirelo".
  EXPECT_EQ(draw(59, 20, demo_app()).cells(4, 2, 10), "mirelo    ");
  EXPECT_EQ(draw(60, 20, demo_app()).cells(4, 2, 26), "mirelo   Workbench Edition");
  app::App signed_in("Ana", false);
  Screen s = draw(60, 20, signed_in);
  // The connection label is right-aligned, ending 4 columns before the screen's right edge, so its
  // start is 60 − 4 − 11.
  EXPECT_EQ(s.cells(60 - 4 - 11, 2, 11), "Connecting\u2026");
  signed_in.connection_state = app::ConnectionState::SignInRequired;
  EXPECT_EQ(draw(60, 20, signed_in).cells(60 - 4 - 16, 2, 16), "Sign in required");
  EXPECT_EQ(draw(60, 20, demo_app()).cells(60 - 4 - 4, 2, 4), "Demo");
}

TEST(DrawScreen, FooterRightCellWidthFollowsTheScreenWidth) {
  struct Case { std::uint16_t w; const char* right; };
  // At 91 columns the commands hint is added, and at 125 the keys switch from caret to "Ctrl"
  // spelling.
  for (const Case& c : {Case{90, "[^O] read  [F1] help  "},
                        Case{91, "[^O] read  [^K] commands  [F1] help  "},
                        Case{124, "[^O] read  [^K] commands  [F1] help  "},
                        Case{125, "[Ctrl O] read  [Ctrl K] commands  [F1] help  "}}) {
    Screen s = draw(c.w, 24, demo_app());
    std::string want = c.right;
    auto width = static_cast<std::uint16_t>(want.size());
    // For width 90, end is 86; the 22-byte right group then starts at column 64.
    auto end = static_cast<std::uint16_t>(c.w - 4);  // the footer row ends two columns inside the frame
    EXPECT_EQ(s.cells(static_cast<std::uint16_t>(end - width), 21, width), want) << c.w;
    // The cell just before the right group is blank, which confirms the group starts exactly where
    // expected.
    EXPECT_EQ(s.glyph(static_cast<std::uint16_t>(end - width - 1), 21), " ") << c.w;
  }
}

TEST(DrawScreen, FooterLeftHintsFollowFocusAndSelection) {
  struct Case { std::uint16_t w; bool list; bool selected; const char* left; };
  // The list focus and whether a message is selected choose the hint set; narrower widths drop
  // hints from the end.
  for (const Case& c : {Case{60, true, false, "[Enter] open  [Tab] write  "},
                        Case{59, true, true, "[Enter] open  "},
                        Case{91, false, true, "[\u2191\u2193] message  [Enter] actions  "},
                        Case{91, false, false, "[Enter] send  [\u2191] messages  [F6] terminal  "},
                        Case{90, false, false, "[Enter] send  [Tab] chats  "},
                        Case{59, false, false, "[Tab] chats  "}}) {
    // A non-empty `selected_message_id` is what switches the composer hints to the message-action
    // set.
    app::App app = demo_app();
    app.list_focused = c.list;
    if (c.selected) app.selected_message_id = "42";
    Screen s = draw(c.w, 24, app);
    EXPECT_TRUE(s.row(21).starts_with(std::string(" \u2502  ") + c.left)) << c.w << " " << s.row(21);
    // Keys in accent bold, labels in muted.
    EXPECT_EQ(s.buffer.cell(4, 21).fg, kPalette.accent);
    EXPECT_TRUE(s.buffer.cell(4, 21).modifiers & tui::kBold);
  }
}

TEST(DrawScreen, ConversationsPaneNeedsAChatArea78Wide) {
  // No terminal: the chat area is the body, W - 4 columns.
  EXPECT_TRUE(draw(81, 24, demo_app()).columns_of(3, "\u252c").empty());
  struct Case { std::uint16_t w; std::uint16_t pane; };
  for (const Case& c : {Case{82, 23}, Case{104, 24}, Case{300, 37}}) {
    Screen s = draw(c.w, 24, demo_app());
    // The body starts at column 2, so a pane of width p puts its border in its last column, 2 + p
    // − 1; at 82 columns that is 24.
    auto border = static_cast<std::uint16_t>(2 + c.pane - 1);
    EXPECT_EQ(s.columns_of(3, "\u252c"), std::vector<std::uint16_t>{border}) << c.w;
    EXPECT_EQ(s.columns_of(20, "\u2534"), std::vector<std::uint16_t>{border}) << c.w;
  }
}

TEST(DrawScreen, JunctionsStandWhereRulesMeetBorders) {
  // 110 x 34: content (2, 2, 106, 30); bars of 3 rows; no status; the body
  // is rows 5..28; the side pane is 25 columns (border column 26); the chat
  // pane's title rule is row 7 and its composer starts at row 26.
  Screen s = draw(110, 34, demo_app());
  // Row 4 is the header rule at this size: it meets the frame at columns 1 and 108 and the side
  // pane's border at 26.
  EXPECT_EQ(s.columns_of(4, "\u251c"), std::vector<std::uint16_t>{1});
  EXPECT_EQ(s.columns_of(4, "\u2524"), std::vector<std::uint16_t>{108});
  EXPECT_EQ(s.columns_of(4, "\u252c"), std::vector<std::uint16_t>{26});
  // Row 29 is the footer rule, where the side pane's border ends in "┴".
  EXPECT_EQ(s.columns_of(29, "\u251c"), std::vector<std::uint16_t>{1});
  EXPECT_EQ(s.columns_of(29, "\u2524"), std::vector<std::uint16_t>{108});
  EXPECT_EQ(s.columns_of(29, "\u2534"), std::vector<std::uint16_t>{26});
  // The chat pane's inner rules start at the side pane's border, not the outer frame, and take the
  // border colour there.
  for (std::uint16_t y : {7, 26}) {
    EXPECT_EQ(s.columns_of(y, "\u251c"), std::vector<std::uint16_t>{26}) << y;
    EXPECT_EQ(s.columns_of(y, "\u2524"), std::vector<std::uint16_t>{108}) << y;
    EXPECT_EQ(s.buffer.cell(26, y).fg, kPalette.border);
  }
  EXPECT_EQ(s.glyph(1, 1), "\u256d");
  EXPECT_EQ(s.glyph(108, 32), "\u256f");
  EXPECT_EQ(s.buffer.cell(50, 3).bg, kPalette.bar);
  EXPECT_EQ(s.buffer.cell(0, 0).bg, kPalette.background);

  // Narrow with the list focused: only the list fills the chat area, so
  // neither the chat junctions nor the side pane's are drawn.
  app::App focused = demo_app();
  focused.list_focused = true;
  Screen narrow = draw(80, 24, focused);
  for (std::uint16_t y = 4; y < 20; ++y) {
    EXPECT_TRUE(narrow.columns_of(y, "\u251c").empty()) << y;
  }
}

TEST(DrawScreen, StatusLineTakesItsRowsAndCutsTheRest) {
  app::App app = demo_app();
  // Five status lines are given but only three rows are kept. The header and footer rules stay at
  // 4 and 29 while the body shrinks.
  app::set_error_status(app, "one\ntwo\nthree\nfour\nfive");
  Screen s = draw(110, 34, app);
  // The body gives up the three status rows; the footer stays at the bottom.
  EXPECT_EQ(s.rows_with_left("\u251c"), (std::vector<std::uint16_t>{4, 29}));
  EXPECT_EQ(s.cells(4, 26, 5), "one  ");
  EXPECT_EQ(s.cells(4, 28, 5), "three");
  EXPECT_EQ(s.buffer.cell(4, 26).fg, kPalette.alert);
  // Lines beyond the third are dropped, not pushed into the footer.
  EXPECT_EQ(s.row(29).find("four"), std::string::npos);

  // Clearing the status gives the rows back to the body, so the old text is gone.
  app::set_status(app, "", false);
  EXPECT_EQ(draw(110, 34, app).cells(4, 28, 5), "     ");
}

TEST(TerminalPaneSize, MatchesTheDrawnFrame) {
  struct Case { std::uint16_t w, h; const char* status; std::uint16_t status_rows; };
  for (const Case& c : {Case{120, 40, "", 0}, Case{120, 40, "Saved", 1},
                        Case{100, 30, "a\nb\nc\nd\ne", 3}, Case{200, 27, "x", 1},
                        Case{45, 18, "", 0}, Case{60, 20, "two\nlines", 2}}) {
    app::App app = demo_app();
    app::set_status(app, c.status, false);
    Screen s = draw(c.w, c.h, app);
    // The body as the drawn frame shows it: below the header's rule, above
    // the status rows that stand over the footer's rule.
    std::vector<std::uint16_t> rules = s.rows_with_left("\u251c");
    ASSERT_EQ(rules.size(), 2u);
    // Rebuilds the body from the drawn rules: it starts at x = 2 and is w − 4 wide, and its height
    // runs from the header rule down to the status rows above the footer rule.
    Rect body{2, static_cast<std::uint16_t>(rules[0] + 1), static_cast<std::uint16_t>(c.w - 4),
              static_cast<std::uint16_t>(rules[1] - c.status_rows - rules[0] - 1)};
    // Stacked 55/45 up to 105 columns, else 58/42 side by side, each first
    // part rounded half up.
    Rect t;
    if (body.width <= 105) {
      // Rounds half up; a 25-row body gives a chat part of (1375 + 50) / 100 = 14 rows and a
      // terminal part of 11.
      auto chat = static_cast<std::uint16_t>((body.height * 55 + 50) / 100);
      t = Rect{body.x, static_cast<std::uint16_t>(body.y + chat), body.width,
               static_cast<std::uint16_t>(body.height - chat)};
    } else {
      auto chat = static_cast<std::uint16_t>((body.width * 58 + 50) / 100);
      t = Rect{static_cast<std::uint16_t>(body.x + chat), body.y,
               static_cast<std::uint16_t>(body.width - chat), body.height};
    }
    EXPECT_EQ(split_chat_terminal(body).second, t) << c.w << "x" << c.h;
    // The pane loses 5 rows from 10 rows up and 2 below, plus 4 columns, and never drops under 1 ×
    // 1.
    int lost = t.height >= 10 ? 5 : 2;
    std::pair<std::uint16_t, std::uint16_t> want{
        static_cast<std::uint16_t>(std::max(t.height - lost, 1)),
        static_cast<std::uint16_t>(std::max(t.width - 4, 1))};
    EXPECT_EQ(terminal_pane_size(c.status, c.w, c.h), want) << c.w << "x" << c.h << " " << c.status;
  }
}

TEST(HeadingText, CleansTheTitle) {
  struct Case { const char* in; const char* want; };
  // Hashes are stripped only at the very start, and surrounding spaces, tabs, ideographic spaces
  // and no-break spaces go too. Control characters are dropped, and the result always gets a "# "
  // prefix, even when empty.
  for (const Case& c : {Case{"##  Launch notes ", "# Launch notes"}, Case{"", "# "},
                        Case{"###", "# "}, Case{"\x1b#x\x07", "# x"},
                        Case{" # x", "# # x"}, Case{"#\u3000title\u00a0\t", "# title"},
                        Case{"Team ## notes", "# Team ## notes"}}) {
    EXPECT_EQ(heading_text(c.in), c.want) << c.in;
  }
}

TEST(KeyHints, SpansCarryTheirTemplatesAndColours) {
  std::vector<tui::Span> spans = key_hint_spans("F1", "help", kPalette.muted, kPalette.accent);
  ASSERT_EQ(spans.size(), 2u);
  // The key is bracketed with one trailing space and the label gets two, so joined hints need no
  // separator.
  EXPECT_EQ(spans[0].content, "[F1] ");
  EXPECT_EQ(spans[0].style, tui::Style().fg_color(kPalette.accent).with(tui::kBold));
  EXPECT_EQ(spans[1].content, "help  ");
  EXPECT_EQ(spans[1].style, tui::Style().fg_color(kPalette.muted));
  std::vector<KeyHint> hints = {{"^O", "read"}, {"F1", "help"}};
  std::string joined;
  for (const tui::Span& span : hint_spans(hints, kPalette)) joined += span.content;
  EXPECT_EQ(joined, "[^O] read  [F1] help  ");
}

TEST(ThemedBlock, RoundedBorderInTheRoleColour) {
  // Role 0 draws the border in the border colour and role 1 in the accent.
  for (int role : {0, 1}) {
    tui::Buffer buffer(Rect{0, 0, 8, 3});
    themed_block("Hi", kPalette, role).render(Rect{0, 0, 8, 3}, buffer);
    EXPECT_EQ(buffer.row_text(0), "\u256dHi\u2500\u2500\u2500\u2500\u256e");
    EXPECT_EQ(buffer.row_text(2), "\u2570\u2500\u2500\u2500\u2500\u2500\u2500\u256f");
    EXPECT_EQ(buffer.cell(0, 1).fg, role == 0 ? kPalette.border : kPalette.accent);
    EXPECT_EQ(buffer.cell(3, 1).bg, kPalette.panel);
    EXPECT_EQ(buffer.cell(3, 1).fg, kPalette.foreground);
  }
  // Lists built by `list_with_marker` use "› " as their selection marker.
  EXPECT_EQ(list_with_marker(tui::List({})).marker(), "\u203a ");
}

}  // namespace
}  // namespace mirelo::ui
