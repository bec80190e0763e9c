/*
 * Tests `word_wrap`, which splits a Text into rows of styled graphemes that fit a column width. It
 * also tests Paragraph::line_count. The table test compares each row as plain text; separate tests
 * cover a zero width, styles carried across a break, and row counts.
 */
#include "tui/word_wrap.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/paragraph.hpp"

namespace mirelo::tui {
namespace {

// Joins each row's grapheme symbols into one string, dropping their styles, so that rows compare
// as text.
std::vector<std::string> wrap_texts(const Text& text, std::uint16_t width) {
  std::vector<std::string> out;
  for (const WrappedLine& row : word_wrap(text, width)) {
    std::string s;
    for (const StyledGrapheme& g : row.graphemes) s += g.symbol;
    out.push_back(s);
  }
  return out;
}

// `name` is streamed on failure to tell which table entry broke.
struct WrapCase {
  const char* name;
  const char* text;
  std::uint16_t width;
  std::vector<std::string> rows;
};

TEST(WordWrap, WrapsWithoutTrimming) {
  const std::vector<WrapCase> cases = {
      {"fits", "hello world", 11, {"hello world"}},
      {"break drops the space", "hello world", 8, {"hello", "world"}},
      {"several spaces at a break all go", "ab   cd", 4, {"ab", "cd"}},
      {"leading spaces kept", "   indented text", 11, {"   indented", "text"}},
      {"leading spaces of every source line", "a\n  b", 5, {"a", "  b"}},
      {"empty lines stay lines", "a\n\nb", 5, {"a", "", "b"}},
      {"only a line feed", "\n", 5, {"", ""}},
      {"empty text is one empty row", "", 5, {""}},
      {"long word breaks at clusters", "abcdefgh", 3, {"abc", "def", "gh"}},
      {"long word after a short one starts on the same row", "ab cdefgh", 4, {"ab c", "defg", "h"}},
      {"wide clusters do not split", "日本語", 5, {"日本", "語"}},
      {"wide cluster wider than the width is dropped", "a日b", 1, {"a", "b"}},
      {"combining marks stay with their base", "e\xCC\x81te\xCC\x81", 2, {"e\xCC\x81t", "e\xCC\x81"}},
      {"control characters never count", "a\x07" "b\tc", 3, {"abc"}},
      {"trailing spaces kept while they fit", "ab  ", 3, {"ab "}},
      {"leading spaces wider than the row", "      x", 4, {"    ", "x"}},
      {"size notice", "Mirelo Workbench Edition\n\nPlease resize to at least 45 × 18.\nCtrl+Q to quit.", 20,
       {"Mirelo Workbench", "Edition", "", "Please resize to at", "least 45 × 18.", "Ctrl+Q to quit."}},
  };
  for (const WrapCase& c : cases) {
    EXPECT_EQ(wrap_texts(Text(c.text), c.width), c.rows) << c.name;
  }
}

TEST(WordWrap, ZeroWidthGivesNoRows) {
  EXPECT_TRUE(word_wrap(Text("abc"), 0).empty());
  // A zero width yields no rows at all, not even the single empty row that empty text gets.
  EXPECT_EQ(Paragraph(Text("abc")).wrap(true).line_count(0), 0u);
}

TEST(WordWrap, KeepsSpanStylesAcrossBreaks) {
  const Style bold = Style().with(kBold);
  const Text text(std::vector<Line>{Line({Span("ab "), Span("cd", bold)})});
  // "ab " at width 2 breaks after "ab", and the space at the break is dropped. "cd" then forms the
  // second row.
  const std::vector<WrappedLine> rows = word_wrap(text, 2);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].graphemes[0].symbol, "c");
  // The grapheme keeps the bold style of the span it came from, even after moving to a new row.
  EXPECT_EQ(rows[1].graphemes[0].style, bold);
  EXPECT_EQ(rows[0].graphemes[0].style, Style());
}

TEST(Paragraph, LineCountMatchesWhatIsDrawn) {
  const Paragraph p = Paragraph(Text("one two three four five six seven")).wrap(true);
  // At width 9 the sentence wraps as "one two", "three", "four five", "six seven". "three four"
  // would be 10 columns, so the count is 4.
  EXPECT_EQ(p.line_count(9), 4u);
  EXPECT_EQ(p.line_count(100), 1u);
  EXPECT_EQ(Paragraph(Text("a\nb\nc")).line_count(1), 3u);  // not wrapped: one row per line
}

}  // namespace
}  // namespace mirelo::tui
