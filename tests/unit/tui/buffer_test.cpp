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
