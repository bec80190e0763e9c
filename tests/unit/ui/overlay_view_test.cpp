/*
 * Drives draw_overlay and overlay_box for each overlay kind over a plain buffer. It checks the
 * placed box, its title, the rows inside its border, their colours and the cursor the frame
 * reports. The draw helper renders one overlay, then finds the box by scanning for the first
 * accent-coloured top-left rounded corner and walking right and down to the other corners.
 * inner_row and inner_cell address cells relative to the inside of that border. Most tests start
 * from demo_app, whose readable items and forward targets supply the ids and headings expected,
 * and then set the app's index, scroll or prompt fields before drawing.
 */
#include "ui/overlay_view.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "app/message_actions.hpp"
#include "app/readable_items.hpp"
#include "presentation/help_text.hpp"
#include "support/test_palette.hpp"
#include "tui/buffer.hpp"
#include "tui/frame.hpp"

namespace mirelo::ui {
namespace {

using app::OverlayKind;
using nlohmann::json;
using tui::Rect;
namespace ov = app::overlays;

const ThemePalette kPalette = testing::distinct_palette();

struct Drawn {
  tui::Buffer buffer;
  std::optional<tui::Position> cursor;
  Rect box;  // found by its accent corners

  std::string row(std::uint16_t y) const { return buffer.row_text(y); }
  // The text of the box's inner row `r` (0 = the first row inside the border).
  std::string inner_row(std::uint16_t r) const {
    std::string out;
    const auto y = static_cast<std::uint16_t>(box.y + 1 + r);
    // Stops before the right border column and steps by each cell's width, so a wide cluster is
    // read once and the cell it covers is skipped.
    for (std::uint16_t x = box.x + 1; x + 1 < box.right();) {
      const tui::Cell& c = buffer.cell(x, y);
      out += c.symbol.str();
      x = static_cast<std::uint16_t>(x + tui::Buffer::cell_width(c));
    }
    return out;
  }
  // col and r count from the first cell inside the border, one past the box's left and top edges.
  const tui::Cell& inner_cell(std::uint16_t col, std::uint16_t r) const {
    return buffer.cell(static_cast<std::uint16_t>(box.x + 1 + col), static_cast<std::uint16_t>(box.y + 1 + r));
  }
};

// Draws `overlay` over a blank screen of w × h and finds its box.
Drawn draw(std::uint16_t w, std::uint16_t h, const app::App& app, const app::Overlay& overlay) {
  Drawn d{tui::Buffer(Rect{0, 0, w, h}), std::nullopt, {}};
  tui::Frame frame(d.buffer);
  draw_overlay(frame, app, overlay, kPalette);
  // Read after drawing, so it holds the position the overlay set, or nothing when it set none.
  d.cursor = frame.cursor();
  for (std::uint16_t y = 0; y < h; ++y) {
    for (std::uint16_t x = 0; x < w; ++x) {
      const tui::Cell& c = d.buffer.cell(x, y);
      // Only the first accent corner counts, because the width is still 0 only until a box is
      // found. The right edge is the first top-right corner on that row and the bottom is the
      // first bottom-left corner in that column, so width and height include both border lines.
      if (c.symbol == "\u256d" && c.fg == kPalette.accent && d.box.width == 0) {
        std::uint16_t right = x;
        while (right < w && d.buffer.cell(right, y).symbol != "\u256e") ++right;
        std::uint16_t bottom = y;
        while (bottom < h && d.buffer.cell(x, bottom).symbol != "\u2570") ++bottom;
        d.box = Rect{x, y, static_cast<std::uint16_t>(right - x + 1), static_cast<std::uint16_t>(bottom - y + 1)};
      }
    }
  }
  return d;
}

// Whether `row` starts with `prefix` (shown in full when not).
::testing::AssertionResult starts(const std::string& row, std::string_view prefix) {
  if (row.starts_with(prefix)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "row " << row << " does not start with " << prefix;
}

// Later tests rely on this app holding readable items 41, 42, 44 and ai:demo-private, along with
// some forward targets.
app::App demo_app() { return app::App("Explorer", true); }

// Returns a copy of the first readable item with that id; a missing id records a non-fatal failure
// and yields a default item.
app::ReadableItem item_with_id(const app::App& app, std::string_view id) {
  for (app::ReadableItem& item : app::readable_items(app)) {
    if (item.id == id) return item;
  }
  ADD_FAILURE() << "no item " << id;
  return {};
}

TEST(OverlayBox, SizesAndPlaces) {
  struct Case {
    OverlayKind kind;
    std::uint16_t w, h;
    std::size_t targets;
    Rect want;
  };
  // Each box is the kind's own size, cut to the area minus 3 columns on each side and 2 rows top
  // and bottom, then centred rounding down. Help on 200 × 60 keeps 88 × 35 at ((200 − 88) / 2, (60
  // − 35) / 2) = (56, 12). On 45 × 18 it shrinks to 39 × 14 at (3, 2). Forward text grows one row
  // per target up to ten, with one row for none: 9, 11 and 18. A 4 × 3 area leaves a 0 × 0 box at
  // (2, 1).
  for (const Case& c : {
           Case{OverlayKind::Help, 45, 18, 0, {3, 2, 39, 14}},
           Case{OverlayKind::Help, 200, 60, 0, {56, 12, 88, 35}},
           Case{OverlayKind::Commands, 110, 34, 0, {11, 2, 88, 30}},
           Case{OverlayKind::Messages, 94, 39, 0, {3, 2, 88, 35}},
           Case{OverlayKind::MessageActions, 100, 40, 0, {18, 14, 64, 12}},
           Case{OverlayKind::Reaction, 100, 40, 0, {18, 13, 64, 14}},
           Case{OverlayKind::ForwardText, 100, 40, 0, {18, 15, 64, 9}},
           Case{OverlayKind::ForwardText, 100, 40, 3, {18, 14, 64, 11}},
           Case{OverlayKind::ForwardText, 100, 40, 25, {18, 11, 64, 18}},
           Case{OverlayKind::MessageActions, 60, 14, 0, {3, 2, 54, 10}},
           Case{OverlayKind::Help, 4, 3, 0, {2, 1, 0, 0}},
       }) {
    EXPECT_EQ(overlay_box(c.kind, Rect{0, 0, c.w, c.h}, c.targets), c.want)
        << static_cast<int>(c.kind) << " on " << c.w << "x" << c.h << " with " << c.targets;
  }
  // Measured from the frame area's origin.
  EXPECT_EQ(overlay_box(OverlayKind::Help, Rect{10, 5, 45, 18}, 0), (Rect{13, 7, 39, 14}));
}

// Each shade glyph is three bytes in UTF-8, which is why the title check measures box.x × 3 bytes.
std::string shade(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "\u2591";
  return out;
}

TEST(DrawOverlay, DrawsTheBoxWithItsTitleOverWhatLayBeneath) {
  app::App app = demo_app();
  const app::ReadableItem item = item_with_id(app, "42");
  app::WorkerRequest held;
  held.argument = "/archive";
  struct Case {
    app::Overlay overlay;
    const char* title;
  };
  const std::vector<Case> cases = {
      {ov::Help{}, " Help \u00b7 \u2191\u2193 scroll \u00b7 Esc close "},
      {ov::Commands{}, " Commands \u00b7 Enter select \u00b7 Esc close "},
      {ov::Search{}, " Search \u00b7 Enter search \u00b7 Esc close "},
      {ov::NewConversation{}, " New conversation \u00b7 Enter create "},
      {ov::Arguments{"/read"}, " Arguments \u00b7 Enter run \u00b7 Esc close "},
      {ov::Confirm{held}, " Confirm \u00b7 Enter continue \u00b7 Esc cancel "},
      {ov::Messages{}, " Messages "},
      {ov::MessageActions{item}, " Message actions \u00b7 Esc back "},
      {ov::Reaction{item}, " Reaction \u00b7 Enter toggle \u00b7 Esc back "},
      {ov::ForwardText{item}, " Forward text \u00b7 Enter send \u00b7 Esc back "},
  };
  for (const Case& c : cases) {
    // A screen full of shade in the foreground colour: the box clears it.
    Drawn d{tui::Buffer(Rect{0, 0, 100, 40}), std::nullopt, {}};
    d.buffer = tui::Buffer(Rect{0, 0, 100, 40}, tui::Cell{"\u2591", kPalette.foreground, kPalette.background});
    tui::Frame frame(d.buffer);
    draw_overlay(frame, app, c.overlay, kPalette);
    const Rect box = overlay_box(app::overlay_kind(c.overlay), Rect{0, 0, 100, 40}, app::forward_targets(app).size());
    const std::string title = c.title;
    // The top row reads box.x shade glyphs, then the three-byte corner, then the title, so the
    // title starts right after the corner.
    EXPECT_EQ(d.row(box.y).substr(0, box.x * 3 + 3 + title.size()),
              shade(box.x) + "\u256d" + title)
        << title;
    for (std::uint16_t y = box.y; y < box.bottom(); ++y) {
      // The cell a wide cluster covers is skipped, as the screen skips it.
      for (std::uint16_t x = box.x; x < box.right(); x = static_cast<std::uint16_t>(x + tui::Buffer::cell_width(d.buffer.cell(x, y)))) {
        const tui::Cell& cell = d.buffer.cell(x, y);
        // Every cell inside the box is repainted, with either the panel or the selection
        // background.
        ASSERT_NE(cell.symbol, "\u2591") << title << " at " << x << "," << y;
        ASSERT_TRUE(cell.bg == kPalette.panel || cell.bg == kPalette.selection) << title << " at " << x << "," << y;
      }
    }
    EXPECT_EQ(d.buffer.cell(box.x, box.y).fg, kPalette.accent) << title;
    // At 100 columns every box here starts at column 6 or 18, so box.x − 1 stays in range. Shade
    // left there shows that nothing is drawn outside the box.
    EXPECT_EQ(d.buffer.cell(static_cast<std::uint16_t>(box.x - 1), box.y).symbol, "\u2591") << title;
  }
}

TEST(DrawOverlay, HelpShowsTheNameAndTheWholeHelpTextScrolled) {
  // The escape byte in the user name is dropped; the body is the name, a blank row and then the
  // help text.
  app::App app("Ann\x1b", false);
  Drawn d = draw(110, 34, app, ov::Help{});
  EXPECT_TRUE(starts(d.inner_row(0), "Ann "));
  EXPECT_EQ(d.inner_row(1), std::string(86, ' '));
  const std::string_view help = presentation::kHelpText;
  const std::string first_help_line(help.substr(0, help.find('\n')));
  EXPECT_TRUE(starts(d.inner_row(2), first_help_line));

  // Scrolling counts rows of that whole body, so two rows up brings the first help line to the
  // top.
  app.help_scroll = 2;
  EXPECT_TRUE(starts(draw(110, 34, app, ov::Help{}).inner_row(0), first_help_line));
}

TEST(DrawOverlay, ConfirmShowsTheHeldCommandLine) {
  app::WorkerRequest held;
  held.argument = "/archive";
  // The Confirm box is 88 wide here, so each inner row is 86 columns padded with spaces.
  Drawn d = draw(100, 40, demo_app(), ov::Confirm{held});
  const std::string blank(86, ' ');
  EXPECT_EQ(d.inner_row(0), blank);
  EXPECT_EQ(d.inner_row(1), "/archive" + std::string(78, ' '));
  EXPECT_EQ(d.inner_row(2), blank);
  EXPECT_EQ(d.inner_row(3), "Enter to confirm." + std::string(69, ' '));
  EXPECT_EQ(d.inner_row(4), "Esc to return to your draft." + std::string(58, ' '));
  EXPECT_EQ(d.inner_row(5), blank);
  EXPECT_FALSE(d.cursor.has_value());
}

TEST(DrawOverlay, PromptOverlaysShowThePromptRuleAndCursor) {
  app::App app = demo_app();
  // The prompt cursor is a byte offset; 4 lies past the bell and the c.
  app.prompt = {"ab\x07" "c", 4};
  Drawn d = draw(100, 40, app, ov::NewConversation{});
  // The inner area starts at (7, 3) and is 86 wide.
  EXPECT_TRUE(starts(d.inner_row(0), "> abc "));
  // Row 2 is a rule reaching both inner edges, columns 0 and 85, drawn in the border colour.
  EXPECT_EQ(d.inner_cell(0, 2).symbol, "\u2500");
  EXPECT_EQ(d.inner_cell(85, 2).symbol, "\u2500");
  EXPECT_EQ(d.inner_cell(0, 2).fg, kPalette.border);
  EXPECT_TRUE(starts(d.inner_row(3), "Give your conversation a title."));
  EXPECT_EQ(d.inner_cell(0, 3).fg, kPalette.muted);
  // The cursor stands after the typed text (the bell takes no column).
  ASSERT_TRUE(d.cursor.has_value());
  // 7 is the inner left edge, 2 the width of the prompt marker, and 3 the columns taken by a, b
  // and c.
  EXPECT_EQ(*d.cursor, (tui::Position{7 + 2 + 3, 3}));

  // Wide characters count two columns; the cursor follows its byte offset.
  app.prompt = {"\u65e5\u672c\u8a9e", 6};
  d = draw(100, 40, app, ov::Search{});
  // Byte 6 ends the second three-byte character, and the two wide characters take 4 columns.
  EXPECT_EQ(*d.cursor, (tui::Position{7 + 2 + 4, 3}));

  // A prompt wider than its area keeps the cursor on the area's last column.
  app.prompt.text = std::string(200, 'w');
  app.prompt.cursor = 200;
  d = draw(100, 40, app, ov::Search{});
  // The cursor stops at 7 + 85 = 92, the last inner column, instead of leaving the box.
  EXPECT_EQ(*d.cursor, (tui::Position{7 + 86 - 1, 3}));
}

TEST(DrawOverlay, SearchListsItsRecordsOrAskForWords) {
  app::App app = demo_app();
  Drawn d = draw(100, 40, app, ov::Search{});
  EXPECT_TRUE(starts(d.inner_row(3), "Find a message by what you remember."));

  // Each record takes three rows from inner row 3: id and name in accent, the text in the
  // foreground colour, then a blank. An empty text falls back to the excerpt, and the escape byte
  // in a name is dropped.
  app.search_results = {json{{"id", 7}, {"name", "Ann\x1b"}, {"text", "found it"}},
                        json{{"id", "x9"}, {"name", "Bo"}, {"text", ""}, {"excerpt", "only the excerpt"}}};
  d = draw(100, 40, app, ov::Search{});
  EXPECT_TRUE(starts(d.inner_row(3), "7  Ann   "));
  EXPECT_EQ(d.inner_cell(0, 3).fg, kPalette.accent);
  EXPECT_TRUE(starts(d.inner_row(4), "found it "));
  EXPECT_EQ(d.inner_cell(0, 4).fg, kPalette.foreground);
  EXPECT_EQ(d.inner_row(5), std::string(86, ' '));
  EXPECT_TRUE(starts(d.inner_row(6), "x9  Bo"));
  EXPECT_TRUE(starts(d.inner_row(7), "only the excerpt"));

  // help_scroll also scrolls the search list; one record is three rows, so 3 brings the second
  // record up to row 3.
  app.help_scroll = 3;
  EXPECT_TRUE(starts(draw(100, 40, app, ov::Search{}).inner_row(3), "x9  Bo"));
}

TEST(DrawOverlay, CommandsListTheFilteredHelpLinesWithTheHighlight) {
  app::App app = demo_app();
  app.prompt = {"re", 2};
  const std::vector<std::string_view> lines = presentation::help_overlay_text("re");
  ASSERT_GE(lines.size(), 2u);
  app.command_index = 1;
  Drawn d = draw(110, 34, app, ov::Commands{});
  // Filtered lines start on inner row 3 with a two-space indent. The line at command_index gets
  // the marker, the accent foreground and the selection background across every inner column.
  EXPECT_TRUE(starts(d.inner_row(3), "  " + std::string(lines[0])));
  EXPECT_TRUE(starts(d.inner_row(4), "\u203a " + std::string(lines[1])));
  EXPECT_EQ(d.inner_cell(0, 4).bg, kPalette.selection);
  EXPECT_EQ(d.inner_cell(85, 4).bg, kPalette.selection);
  EXPECT_EQ(d.inner_cell(2, 4).fg, kPalette.accent);
  EXPECT_EQ(d.inner_cell(2, 3).fg, kPalette.foreground);
}

TEST(DrawOverlay, ArgumentsShowTheCommandAndItsHelpLines) {
  Drawn d = draw(110, 34, demo_app(), ov::Arguments{"read"});
  // The command name heads row 3 and its help lines follow from row 5; only the first three are
  // checked.
  EXPECT_TRUE(starts(d.inner_row(3), "Arguments for read"));
  EXPECT_EQ(d.inner_row(4), std::string(86, ' '));
  const std::vector<std::string_view> lines = presentation::help_overlay_text("read");
  for (std::size_t i = 0; i < lines.size() && i < 3; ++i) {
    EXPECT_TRUE(starts(d.inner_row(static_cast<std::uint16_t>(5 + i)), lines[i]));
  }
}

TEST(DrawOverlay, MessagesListsEveryItemWithItsExcerpt) {
  app::App app = demo_app();
  app.message_index = 99;  // past the end: the newest item is highlighted
  Drawn d = draw(110, 40, app, ov::Messages{});
  ASSERT_EQ(d.box, (Rect{11, 2, 88, 35}));
  // Each entry takes three rows: a header with the name in accent and the rest muted, the muted
  // excerpt, and a blank. The fourth entry therefore starts at row 9 and the fifth at row 12.
  EXPECT_TRUE(starts(d.inner_row(0), "  Brin  14:20  #41"));
  EXPECT_EQ(d.inner_cell(2, 0).fg, kPalette.accent);
  EXPECT_EQ(d.inner_cell(8, 0).fg, kPalette.muted);
  // The excerpt: the words joined by single spaces, cut to 86 − 6 clusters.
  const std::string text_b = "I tried it this morning. The conversation opened exactly where I left it. I coul";
  // 2 columns of indent, 80 clusters of excerpt and 4 spaces of padding fill the 86 inner columns.
  EXPECT_EQ(d.inner_row(4), "  " + text_b + "    ");
  EXPECT_EQ(d.inner_cell(2, 4).fg, kPalette.muted);
  EXPECT_EQ(d.inner_row(2), std::string(86, ' '));
  // The private answer shows no id.
  EXPECT_TRUE(starts(d.inner_row(9), "  Mirelo \u00b7 Only you  14:23"));
  // The newest item, highlighted: the marker and the selection background
  // on all three rows, no foreground change.
  EXPECT_TRUE(starts(d.inner_row(12), "\u203a Tove  14:24  #44"));
  for (std::uint16_t r : {12, 13, 14}) {
    EXPECT_EQ(d.inner_cell(0, r).bg, kPalette.selection) << r;
    EXPECT_EQ(d.inner_cell(85, r).bg, kPalette.selection) << r;
  }
  // Highlighting changes only backgrounds, so the excerpt stays muted, and the blank row after the
  // fourth entry keeps the panel colour.
  EXPECT_EQ(d.inner_cell(2, 13).fg, kPalette.muted);
  EXPECT_EQ(d.inner_cell(0, 11).bg, kPalette.panel);
  EXPECT_TRUE(starts(d.inner_row(32), "\u2191\u2193 choose   Enter read   Esc back"));
}

TEST(DrawOverlay, MessagesScrollsToKeepTheHighlightLowest) {
  app::App app = demo_app();
  app.message_index = 3;  // the private answer, fourth of five
  // 20 rows: a box of 16, an inner area of 14, a list of 13 rows, so four
  // whole entries show.
  Drawn d = draw(60, 20, app, ov::Messages{});
  // At index 3 the fourth entry is the lowest whole entry, so the list starts at the first. Index
  // 4 shifts it one entry, putting the fifth on row 9 and leaving row 12, the list's last row,
  // blank.
  EXPECT_TRUE(starts(d.inner_row(0), "  Brin  14:20  #"));
  app.message_index = 4;
  d = draw(60, 20, app, ov::Messages{});
  EXPECT_TRUE(starts(d.inner_row(0), "  You  14:21  #"));
  EXPECT_TRUE(starts(d.inner_row(9), "\u203a Tove  14:24  #44"));
  EXPECT_EQ(d.inner_row(12), std::string(52, ' '));
}

TEST(DrawOverlay, MessagesOnANarrowScreenShowEmptyExcerpts) {
  app::App app = demo_app();
  Drawn d = draw(14, 30, app, ov::Messages{});
  // 14 − 6 leaves a box of 8 and 6 inner columns; the excerpt width, 6 − 6, is zero, so the
  // excerpt row holds only spaces.
  ASSERT_EQ(d.box.width, 8);
  EXPECT_EQ(d.inner_row(1), "      ");
}

TEST(DrawOverlay, MessagesWithoutItemsSaySo) {
  app::App app("Ann", false);
  Drawn d = draw(100, 40, app, ov::Messages{});
  EXPECT_TRUE(starts(d.inner_row(0), "No messages to read yet."));
  EXPECT_EQ(d.inner_cell(0, 0).fg, kPalette.muted);
}

TEST(DrawOverlay, MessageActionsShowTheItemEntriesAndHint) {
  app::App app = demo_app();
  app.action_index = 2;
  Drawn d = draw(100, 40, app, ov::MessageActions{item_with_id(app, "42")});
  ASSERT_EQ(d.box, (Rect{18, 14, 64, 12}));
  // The header shows You in bold accent with the time muted from column 5, and the text is cut to
  // the 62 inner columns. Entries start on inner row 3, so action_index 2 marks row 5; labels are
  // padded to 15 columns before the shortcut.
  EXPECT_TRUE(starts(d.inner_row(0), "You  14:21 "));
  EXPECT_EQ(d.inner_cell(0, 0).fg, kPalette.accent);
  EXPECT_TRUE(d.inner_cell(0, 0).modifiers & tui::kBold);
  EXPECT_EQ(d.inner_cell(5, 0).fg, kPalette.muted);
  EXPECT_EQ(d.inner_row(1), "I tried it this morning. The conversation opened exactly where");
  EXPECT_EQ(d.inner_cell(0, 1).fg, kPalette.muted);
  EXPECT_EQ(d.inner_row(2), std::string(62, ' '));
  EXPECT_EQ(d.inner_row(3), "  Reply          Ctrl+R" + std::string(39, ' '));
  EXPECT_EQ(d.inner_row(5), "\u203a Forward text   Ctrl+W" + std::string(39, ' '));
  EXPECT_EQ(d.inner_row(6), "  Read in full   Ctrl+O" + std::string(39, ' '));
  EXPECT_EQ(d.inner_cell(0, 5).bg, kPalette.selection);
  EXPECT_EQ(d.inner_cell(61, 5).bg, kPalette.selection);
  EXPECT_EQ(d.inner_cell(2, 5).fg, kPalette.accent);
  EXPECT_EQ(d.inner_cell(2, 4).bg, kPalette.panel);
  EXPECT_EQ(d.inner_row(9), "\u2191\u2193 choose   Enter select" + std::string(38, ' '));
  EXPECT_EQ(d.inner_cell(0, 9).fg, kPalette.muted);
}

TEST(DrawOverlay, MessageActionsOnABlockedItemShowWhy) {
  app::App app = demo_app();
  app::ReadableItem deleted = item_with_id(app, "41");
  deleted.raw["deleted_at"] = "2026-10-15T15:00:00Z";
  Drawn d = draw(100, 40, app, ov::MessageActions{deleted});
  // For a deleted item, row 9 gives the reason in place of the key hints; a private answer shows
  // its own reason there.
  EXPECT_EQ(d.inner_row(9), "This message was deleted. Its saved reader remains available. ");

  Drawn private_answer = draw(200, 40, app, ov::MessageActions{item_with_id(app, "ai:demo-private")});
  EXPECT_TRUE(starts(private_answer.inner_row(0), "Mirelo \u00b7 Only you  14:23"));
  EXPECT_TRUE(starts(private_answer.inner_row(9), "Only you answers stay private."));
}

TEST(DrawOverlay, ReactionListsTheSixEmoji) {
  app::App app = demo_app();
  app.reaction_index = 1;
  Drawn d = draw(100, 40, app, ov::Reaction{item_with_id(app, "44")});
  ASSERT_EQ(d.box, (Rect{18, 13, 64, 14}));
  EXPECT_TRUE(starts(d.inner_row(0), "Tove  14:24"));
  // Emoji rows start on inner row 3, each holding the marker column, the emoji and the toggle
  // label, so reaction_index 1 marks row 4.
  EXPECT_TRUE(starts(d.inner_row(3), "  \U0001F44D   toggle reaction  "));
  EXPECT_TRUE(starts(d.inner_row(4), "\u203a \u2764\uFE0F   toggle reaction"));
  EXPECT_TRUE(starts(d.inner_row(8), "  \u2705   toggle reaction"));
  EXPECT_EQ(d.inner_cell(0, 4).bg, kPalette.selection);
  EXPECT_TRUE(starts(d.inner_row(11), "\u2191\u2193 choose   Enter add or remove"));
}

TEST(DrawOverlay, ForwardTextWithoutTargetsAsksForAnotherSearch) {
  app::App app = demo_app();
  // zzzz matches no target, and the escape byte is dropped from the shown search.
  app.prompt = {"zzzz\x1b", 5};
  ASSERT_TRUE(app::forward_targets(app).empty());
  Drawn d = draw(100, 40, app, ov::ForwardText{item_with_id(app, "42")});
  ASSERT_EQ(d.box, (Rect{18, 15, 64, 9}));
  EXPECT_TRUE(starts(d.inner_row(0), "You  14:21"));
  // The search line uses the accent colour. With no match, a muted notice takes row 4 and the
  // footer row 6, and no cursor is placed even though a search is shown.
  EXPECT_TRUE(starts(d.inner_row(2), "Find conversation: zzzz "));
  EXPECT_EQ(d.inner_cell(0, 2).fg, kPalette.accent);
  EXPECT_EQ(d.inner_row(3), std::string(62, ' '));
  EXPECT_TRUE(starts(d.inner_row(4), "No conversations match. Change your search. "));
  EXPECT_EQ(d.inner_cell(0, 4).fg, kPalette.muted);
  EXPECT_TRUE(starts(d.inner_row(6), "Text only \u00b7 files stay in source chat"));
  EXPECT_FALSE(d.cursor.has_value());
}

TEST(DrawOverlay, ForwardTextListsTheTargetsHeadings) {
  app::App app = demo_app();
  const std::vector<json> targets = app::forward_targets(app);
  ASSERT_FALSE(targets.empty());
  app.forward_index = 1;
  Drawn d = draw(100, 40, app, ov::ForwardText{item_with_id(app, "42")});
  // The box is eight fixed rows plus one per target, at most ten. Target headings start on inner
  // row 4, so forward_index 1 marks row 5.
  ASSERT_EQ(d.box.height, std::min<std::size_t>(targets.size(), 10) + 8);
  EXPECT_TRUE(starts(d.inner_row(4), "  # Workbench Edition"));
  EXPECT_TRUE(starts(d.inner_row(5), "\u203a # Design studio"));
  EXPECT_EQ(d.inner_cell(0, 5).bg, kPalette.selection);
}

}  // namespace
}  // namespace mirelo::ui
