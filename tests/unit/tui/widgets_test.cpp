/*
 * Tests for the Block, Clear, Paragraph and List widgets. Each case builds a widget, renders it
 * into a fresh buffer through the `draw` helper, and compares either the rows' text or single
 * cells' colours. Widths and heights are kept to a few cells, so every expected row can be written
 * out in full.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/block.hpp"
#include "tui/buffer.hpp"
#include "tui/clear.hpp"
#include "tui/list.hpp"
#include "tui/paragraph.hpp"

namespace mirelo::tui {
namespace {

const Color kRed = Color::rgb(200, 0, 0);
const Color kPanel = Color::rgb(10, 20, 30);
const Color kInk = Color::rgb(240, 240, 240);

// Renders over the buffer's whole area, starting at the origin. Any type with a `render(Rect,
// Buffer&)` member fits, and the filled buffer is returned for inspection.
Buffer draw(std::uint16_t w, std::uint16_t h, const auto& widget) {
  Buffer buf(Rect{0, 0, w, h});
  widget.render(buf.area(), buf);
  return buf;
}

// Corner glyphs appear only where two drawn sides meet. Top plus left gives "┌" at the left, and
// the top line runs on to the right edge with no corner.
TEST(Block, DrawsEachSubsetOfSides) {
  struct Case {
    std::uint8_t sides;
    BorderType type;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {kBorderAll, BorderType::Plain, {"┌──┐", "│  │", "└──┘"}},
      {kBorderAll, BorderType::Rounded, {"╭──╮", "│  │", "╰──╯"}},
      {kBorderBottom, BorderType::Plain, {"    ", "    ", "────"}},
      {kBorderTop, BorderType::Plain, {"────", "    ", "    "}},
      {kBorderTop | kBorderLeft, BorderType::Plain, {"┌───", "│   ", "│   "}},
      {kBorderRight, BorderType::Plain, {"   │", "   │", "   │"}},
      {kBorderNone, BorderType::Plain, {"    ", "    ", "    "}},
  };
  for (const Case& c : cases) {
    // The side mask is streamed as an int so that a failing case names its mask as a number.
    EXPECT_EQ(draw(4, 3, Block().borders(c.sides).border_type(c.type)).lines(), c.rows) << int{c.sides};
  }
}

TEST(Block, TitleStartsAfterTheCornerAndIsClippedBeforeTheOther) {
  // At width 8 the corners take columns 0 and 7, leaving columns 1 to 6 for the title. " Message "
  // (9 columns) is cut to " Messa", and a shorter title leaves the rest of the top border as "─".
  EXPECT_EQ(draw(8, 2, Block().borders(kBorderAll).title(" Message ")).row_text(0), "┌ Messa┐");
  EXPECT_EQ(draw(8, 2, Block().borders(kBorderAll).title("ab")).row_text(0), "┌ab────┐");
  // With no left or right side there are no corners, so the title starts at column 0 and is cut at
  // the area's width.
  EXPECT_EQ(draw(6, 2, Block().borders(kBorderTop).title("abcdefgh")).row_text(0), "abcdef");
}

TEST(Block, InnerAreaExcludesBordersAndFillSetsStyleOnly) {
  const Block block = Block().borders(kBorderAll).style(Style().fg_color(kInk).bg_color(kPanel))
                          .border_style(Style().fg_color(kRed));
  // All four sides take one column from each edge and one row from the top and bottom: x 1→2,
  // width 10→8, height 5→3.
  EXPECT_EQ(block.inner(Rect{1, 1, 10, 5}), (Rect{2, 2, 8, 3}));
  EXPECT_EQ(Block().borders(kBorderTop).inner(Rect{0, 0, 4, 4}), (Rect{0, 1, 4, 3}));
  // A 1×1 area cannot hold two border columns; the inner area comes out empty (area 0).
  EXPECT_EQ(Block().borders(kBorderAll).inner(Rect{0, 0, 1, 1}).area(), 0u);

  Buffer buf(Rect{0, 0, 4, 3});
  // Text written before the block is rendered shows whether the block's fill keeps existing
  // symbols.
  buf.set_string(1, 1, "xy", {});
  block.render(buf.area(), buf);
  EXPECT_EQ(buf.row_text(1), "│xy│");  // the fill keeps the symbols
  EXPECT_EQ(buf.cell(1, 1).fg, kInk);
  EXPECT_EQ(buf.cell(1, 1).bg, kPanel);
  EXPECT_EQ(buf.cell(0, 0).fg, kRed);    // border colour over the fill
  EXPECT_EQ(buf.cell(0, 0).bg, kPanel);
}

TEST(Clear, ResetsCellsToDefaultSpaces) {
  Buffer buf(Rect{0, 0, 3, 1});
  buf.set_string(0, 0, "abc", Style().bg_color(kPanel).with(kBold));
  // The cleared rect reaches past the 3-column buffer; only columns 1 and 2 are reset, and column
  // 0 keeps its style.
  Clear().render(Rect{1, 0, 5, 1}, buf);
  EXPECT_EQ(buf.row_text(0), "a  ");
  EXPECT_EQ(buf.cell(1, 0), Cell{});
  EXPECT_EQ(buf.cell(0, 0).bg, kPanel);
}

TEST(Paragraph, AlignsScrollsAndClips) {
  EXPECT_EQ(draw(6, 1, Paragraph(Text("abc")).alignment(Alignment::Right)).row_text(0), "   abc");
  EXPECT_EQ(draw(7, 1, Paragraph(Text("abc")).alignment(Alignment::Center)).row_text(0), "  abc  ");
  // "日本語" is 6 columns, too wide for 4. It is not shifted right; it is cut at the right edge after
  // two wide clusters.
  EXPECT_EQ(draw(4, 1, Paragraph(Text("日本語")).alignment(Alignment::Right)).row_text(0), "日本");
  // A line's own alignment wins.
  EXPECT_EQ(draw(5, 1, Paragraph(Text(Line("ab").aligned(Alignment::Right)))).row_text(0), "   ab");
  // Not wrapped: each line is cut at the edge.
  EXPECT_EQ(draw(4, 2, Paragraph(Text("abcdef\nxy"))).lines(), (std::vector<std::string>{"abcd", "xy  "}));
  // Scrolling skips whole wrapped rows.
  EXPECT_EQ(draw(5, 2, Paragraph(Text("one two three\nfour")).wrap(true).scroll(2)).lines(),
            (std::vector<std::string>{"three", "four "}));
  // A scroll past the end leaves the area empty.
  EXPECT_EQ(draw(5, 1, Paragraph(Text("abc")).scroll(3)).row_text(0), "     ");
}

TEST(Paragraph, StylePaintsTheAreaAndSpansOnlyTheirCells) {
  const Style fill = Style().fg_color(kInk).bg_color(kPanel);
  const Text text(std::vector<Line>{Line({Span("a"), Span("b", Style().fg_color(kRed))})});
  // An empty Block draws no border, so the paragraph's text still starts at (0, 0).
  const Buffer buf = draw(4, 2, Paragraph(text).style(fill).block(Block()));
  // The paragraph style reaches cells no text covers, such as (3, 1).
  EXPECT_EQ(buf.cell(3, 1).bg, kPanel);
  EXPECT_EQ(buf.cell(0, 0).fg, kInk);
  // A span's own foreground replaces the fill's, while its background still comes from the fill.
  EXPECT_EQ(buf.cell(1, 0).fg, kRed);
  EXPECT_EQ(buf.cell(1, 0).bg, kPanel);
  EXPECT_EQ(buf.cell(2, 0).fg, kInk);
}

TEST(Paragraph, LineStyleCoversTheWholeRow) {
  Line line(std::vector<Span>{Span("ab")}, Style().bg_color(kRed));
  const Buffer buf = draw(4, 1, Paragraph(Text(line)));
  // The line's background reaches column 3, past the two cells its text covers.
  EXPECT_EQ(buf.cell(3, 0).bg, kRed);
}

// Builds n one-line entries labelled "item 0" up to "item n-1".
List numbered(std::size_t n) {
  std::vector<ListItem> items;
  for (std::size_t i = 0; i < n; ++i) items.emplace_back(Text("item " + std::to_string(i)));
  return List(std::move(items));
}

TEST(List, MarkerIndentsEveryEntryAndStandsOnTheSelectedFirstLine) {
  std::vector<ListItem> items;
  items.emplace_back(Text("one"));
  items.emplace_back(Text("two\nmore"));
  const Style highlight = Style().fg_color(kRed).bg_color(kPanel);
  const Buffer buf = draw(8, 3, List(items).highlight_symbol("› ").highlight_style(highlight).select(1));
  // With a selection, every entry is indented by the marker's 2 columns. The marker itself appears
  // only on the first row of the selected entry.
  EXPECT_EQ(buf.lines(), (std::vector<std::string>{"  one   ", "› two   ", "  more  "}));
  for (std::uint16_t x = 0; x < 8; ++x) {
    EXPECT_EQ(buf.cell(x, 1).bg, kPanel) << x;  // full width of every row of the entry
    EXPECT_EQ(buf.cell(x, 2).bg, kPanel) << x;
    EXPECT_EQ(buf.cell(x, 0).bg, Color{}) << x;
  }
  // Without a selection nothing is indented.
  EXPECT_EQ(draw(8, 1, List(items).highlight_symbol("› ")).row_text(0), "one     ");
}

TEST(List, ScrollsOnlyAsFarAsTheSelectionNeeds) {
  struct Case {
    std::size_t selected;
    std::size_t offset;
  };
  // Five one-row entries in three rows.
  for (const Case c : {Case{0, 0}, Case{2, 0}, Case{3, 1}, Case{4, 2}, Case{99, 2}}) {
    // Five entries in three rows: selecting 3 needs offset 1 (rows 1 to 3), and selecting 4 needs
    // offset 2. Selecting 99 gives the same offset as the last entry.
    EXPECT_EQ(numbered(5).select(c.selected).offset_for(3), c.offset) << c.selected;
  }
  EXPECT_EQ(draw(8, 2, numbered(5).highlight_symbol("> ").select(3)).lines(),
            (std::vector<std::string>{"  item 2", "> item 3"}));
  // An entry taller than the view starts at its first line.
  std::vector<ListItem> tall;
  tall.emplace_back(Text("a"));
  tall.emplace_back(Text("b\nc\nd"));
  // The selected entry is three rows tall and the view only two. The offset puts its first line at
  // the top, so "b" and "c" show and "d" is cut.
  EXPECT_EQ(List(tall).select(1).offset_for(2), 1u);
  EXPECT_EQ(draw(3, 2, List(tall).highlight_symbol(">").select(1)).lines(),
            (std::vector<std::string>{">b ", " c "}));
}

}  // namespace
}  // namespace mirelo::tui
