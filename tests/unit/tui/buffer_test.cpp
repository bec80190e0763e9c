#include "tui/buffer.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tui/grapheme.hpp"
#include "tui/paragraph.hpp"

namespace mirelo::tui {
namespace {

TEST(ClusterWidth, FollowsTheWidestCodePointRule) {
  EXPECT_EQ(cluster_width("a"), 1);
  EXPECT_EQ(cluster_width("日"), 2);
  EXPECT_EQ(cluster_width("\xE2\x9D\xA4"), 1);              // U+2764 alone
  EXPECT_EQ(cluster_width("\xE2\x9D\xA4\xEF\xB8\x8F"), 2);  // U+2764 U+FE0F
  EXPECT_EQ(cluster_width("e\xCC\x81"), 1);                 // e + combining acute
  EXPECT_EQ(cluster_width("\x1b"), 0);
  EXPECT_EQ(cluster_width("\xC2\x85"), 0);                  // C1 control
  EXPECT_EQ(cluster_width("\xFF"), 1);                      // invalid byte counts as U+FFFD
  // Family emoji joined by ZWJ: one cluster, capped at 2.
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  EXPECT_EQ(grapheme_clusters(family).size(), 1u);
  EXPECT_EQ(cluster_width(family), 2);
}

TEST(Buffer, ControlCharactersNeverReachACell) {
  Buffer buf(Rect{0, 0, 10, 1});
  buf.set_string(0, 0, "a\x1b[31mb\x07\r\n\t\x7f" "c\xC2\x9B" "d", {});
  EXPECT_EQ(buf.row_text(0), "a[31mbcd  ");
  // Direct writes to a cell pass the same gate.
  buf.cell(9, 0).symbol = "\x1b";
  EXPECT_EQ(buf.cell(9, 0).symbol, " ");
  buf.cell(8, 0).set_symbol("\xC2\x9B" "y");
  EXPECT_EQ(buf.cell(8, 0).symbol, "y");
  // Text laid out by a widget goes through the same gate.
  Paragraph(Text("p\x1bq\x08r")).render(Rect{0, 0, 10, 1}, buf);
  EXPECT_EQ(buf.row_text(0).substr(0, 3), "pqr");
}

TEST(Symbol, HoldsOneClusterOfAtLeastOneColumn) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case c : {Case{"ab", "a"}, Case{"e\xCC\x81x", "e\xCC\x81"}, Case{"\xCC\x81", " "},
                       Case{"\xE2\x80\x8B", " "}, Case{"", " "}, Case{"\x1b" "日本", "日"}}) {
    EXPECT_EQ(Symbol(c.in), c.out) << c.in;
  }
}

TEST(Symbol, AGivenWidthKeepsTheTextWholeAndStillRefusesControls) {
  struct Case {
    const char* in;
    std::uint8_t width;
    const char* out;
    std::uint8_t given;
  };
  const Case cases[] = {
      {"\u093F", 1, "\u093F", 1},                  // a spacing vowel sign, 0 wide by the toolkit's measure
      {"\u0600", 1, "\u0600", 1},                  // an Arabic sign that goes before its number
      {"\u2764\uFE0F", 1, "\u2764\uFE0F", 1},      // the selector stays
      {"1\uFE0F\u20E3", 1, "1\uFE0F\u20E3", 1},    // a keycap
      {"\U0001F3F3\uFE0F\u200D\U0001F308", 2, "\U0001F3F3\uFE0F\u200D\U0001F308", 2},
      {"ab", 1, "ab", 1},                          // even two clusters
      {"a\x1b\xCC\x81\x07", 1, "a\xCC\x81", 1},    // controls removed
      {"\xFF", 1, "\uFFFD", 1},                    // ill-formed UTF-8 replaced
      {"\x1b", 2, " ", 2},                         // nothing left: a space as wide as given
      {"a", 1, "a", 0},                            // measured alike: counts as measured
      {"a", 2, "a", 2},
      {"\u6587", 2, "\u6587", 2},
      {"\u6587", 3, "\u6587", 2},
  };
  for (const Case& c : cases) {
    Symbol s;
    s.assign_sized(c.in, c.width);
    EXPECT_EQ(s.str(), c.out) << c.in;
    EXPECT_EQ(s.given_width(), c.given) << c.in;
  }
  // The chat's text written over it is measured by the toolkit again.
  Cell cell;
  cell.set_symbol("\u2764\uFE0F", 1);
  EXPECT_EQ(Buffer::cell_width(cell), 1);
  cell.set_symbol("\u2764\uFE0F");
  EXPECT_EQ(cell.symbol.given_width(), 0);
  EXPECT_EQ(Buffer::cell_width(cell), 2);
}

TEST(Buffer, ACellOfAGivenWidthTakesThatWidth) {
  Buffer buf(Rect{0, 0, 7, 1});
  buf.set_sized_text(0, 0, "\u2764\uFE0F", 1);  // two columns by the toolkit's measure
  buf.set_sized_text(1, 0, "x", 1);
  buf.set_sized_text(2, 0, "\u0939", 1);
  buf.set_sized_text(3, 0, "\u093F", 1);
  buf.set_sized_text(4, 0, "\u6587", 2);
  EXPECT_EQ(buf.row_text(0), "\u2764\uFE0Fx\u0939\u093F\u6587 ");
  EXPECT_EQ(buf.cell(5, 0), Cell{});  // covered
  // Writing beside the narrow heart leaves it; writing over the right half of
  // the wide cell blanks that.
  buf.set_string(1, 0, "y");
  buf.set_string(5, 0, "z");
  EXPECT_EQ(buf.row_text(0), "\u2764\uFE0Fy\u0939\u093F z ");
  EXPECT_EQ(buf.set_sized_text(7, 0, "x", 1), nullptr);  // outside
}

TEST(Buffer, InvalidUtf8BecomesReplacementCharacter) {
  Buffer buf(Rect{0, 0, 4, 1});
  buf.set_string(0, 0, "a\xFF" "b", {});
  EXPECT_EQ(buf.cell(1, 0).symbol, "\xEF\xBF\xBD");
  EXPECT_EQ(buf.row_text(0), "a\xEF\xBF\xBD" "b ");
}

TEST(Buffer, WideClusterTakesTwoCellsAndIsNotDrawnAtTheRowEnd) {
  Buffer buf(Rect{0, 0, 5, 2});
  const Position end = buf.set_string(0, 0, "a日本", Style().fg_color(Color::indexed(3)));
  EXPECT_EQ(end, (Position{5, 0}));
  EXPECT_EQ(buf.cell(1, 0).symbol, "日");
  EXPECT_EQ(buf.cell(2, 0), Cell{});  // covered: a blank space
  EXPECT_EQ(buf.row_text(0), "a日本");
  // At the row's end a wide cluster that does not fit is dropped, and so is the rest.
  EXPECT_EQ(buf.set_string(3, 1, "x日y", {}), (Position{4, 1}));
  EXPECT_EQ(buf.row_text(1), "   x ");
}

TEST(Buffer, OverwritingHalfAWideClusterBlanksIt) {
  Buffer buf(Rect{0, 0, 4, 1});
  buf.set_string(0, 0, "日x", {});
  buf.set_string(1, 0, "a", {});
  EXPECT_EQ(buf.row_text(0), " ax ");
}

TEST(Buffer, StylesPatchWhatLiesBeneath) {
  Buffer buf(Rect{0, 0, 4, 1});
  buf.set_style(buf.area(), Style().fg_color(Color::rgb(1, 2, 3)).bg_color(Color::rgb(4, 5, 6)).with(kBold));
  buf.set_string(1, 0, "ab", Style().fg_color(Color::indexed(9)).without(kBold).with(kItalic));
  EXPECT_EQ(buf.cell(1, 0).fg, Color::indexed(9));
  EXPECT_EQ(buf.cell(1, 0).bg, Color::rgb(4, 5, 6));  // no colour keeps the one beneath
  EXPECT_EQ(buf.cell(1, 0).modifiers, kItalic);
  EXPECT_EQ(buf.cell(0, 0).fg, Color::rgb(1, 2, 3));  // only the span's cells change
  EXPECT_EQ(buf.cell(3, 0).modifiers, kBold);
}

TEST(Buffer, WritesOutsideTheAreaAreIgnored) {
  Buffer buf(Rect{2, 2, 3, 1});
  buf.set_string(0, 2, "abc", {});
  buf.set_string(2, 5, "abc", {});
  buf.cell(100, 100).symbol = "x";
  EXPECT_EQ(buf.cell(100, 100).symbol, " ");
  EXPECT_EQ(buf.row_text(2), "   ");
  buf.set_string(4, 2, "xyz", {});
  EXPECT_EQ(buf.row_text(2), "  x");
}

}  // namespace
}  // namespace mirelo::tui
