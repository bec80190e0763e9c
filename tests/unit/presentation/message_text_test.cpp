#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presentation/message_text.hpp"
#include "support/test_palette.hpp"
#include "support/line_texts.hpp"

namespace mirelo::presentation {
namespace {

using testing::texts;

using tui::Line;
using tui::Span;
using tui::Style;

const ThemePalette kPalette = testing::distinct_palette();
const Style kPlain = Style{}.fg_color(kPalette.foreground);
const Style kMuted = Style{}.fg_color(kPalette.muted);
const Style kCode = Style{}.fg_color(kPalette.accent).bg_color(kPalette.selection);

struct WrapCase {
  const char* text;
  std::uint16_t width;
  bool word_wrap;
  std::size_t indent;
  std::vector<std::string> lines;
};

TEST(WrapSpansTest, BreaksLinesAsSpecified) {
  const WrapCase cases[] = {
      {"hello world", 5, true, 0, {"hello", " worl", "d"}},  // a space that does not fit begins the next line
      {"hello world", 6, true, 0, {"hello", "world"}},
      {"hello world", 11, true, 0, {"hello world"}},
      {"hello world", 6, false, 0, {"hello ", "world"}},
      {"abcdef", 0, true, 0, {"ab", "cd", "ef"}},  // widths 0 to 2 wrap at 2
      {"abcdef", 1, true, 0, {"ab", "cd", "ef"}},
      {"abcdef", 2, false, 0, {"ab", "cd", "ef"}},
      {"- one two three", 7, true, 2, {"- one", "  two", "  three"}},
      {"- aaaa bbbb", 4, true, 9, {"-", "  aa", "  aa", "   b", "  bb", "  b"}},  // indent cut to width / 2
      {"a   b", 3, true, 0, {"a ", " b"}},  // the last fitting space breaks; a leading space never does
      {"ab\u4e2dcd", 3, true, 0, {"ab", "\u4e2dc", "d"}},  // a wide character that does not fit moves on
      {"\u4e2d\u4e2d", 2, true, 0, {"\u4e2d", "\u4e2d"}},
      {"e\u0301e\u0301e\u0301", 2, false, 0, {"e\u0301e\u0301", "e\u0301"}},  // clusters are never split
      {"", 10, true, 0, {""}},
  };
  for (const WrapCase& c : cases) {
    EXPECT_EQ(texts(wrap_spans(Line(c.text), c.width, c.word_wrap, c.indent)), c.lines)
        << '"' << c.text << "\" at " << c.width;
  }
}

TEST(WrapSpansTest, ACellWiderThanTheRoomStandsAlone) {
  // Width 2 with indent 1 leaves room 1 after the first line: a wide
  // character still takes a line of its own instead of looping forever.
  EXPECT_EQ(texts(wrap_spans(Line("a\u4e2d\u4e2d"), 2, true, 1)),
            (std::vector<std::string>{"a", " \u4e2d", " \u4e2d"}));
}

TEST(WrapSpansTest, KeepsStylesAndMergesEqualNeighbours) {
  const Style bold = kPlain.with(tui::kBold);
  Line line(std::vector<Span>{Span("ab", kPlain), Span("", bold), Span("cd", kPlain), Span("ef", bold)});
  std::vector<Line> out = wrap_spans(line, 5, true, 2);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].spans, (std::vector<Span>{Span("abcd", kPlain), Span("e", bold)}));
  EXPECT_EQ(out[1].spans, (std::vector<Span>{Span("  "), Span("f", bold)}));
  // An unstyled cell joins the unstyled indent span.
  EXPECT_EQ(wrap_spans(Line("abc"), 2, false, 1)[1].spans, (std::vector<Span>{Span(" c")}));
}

struct MarkupCase {
  const char* text;
  std::vector<Span> spans;
};

TEST(RenderMessageTextTest, InlineMarkup) {
  const Style bold = kPlain.with(tui::kBold);
  const MarkupCase cases[] = {
      {"a **big** deal", {Span("a ", kPlain), Span("big", bold), Span(" deal", kPlain)}},
      {"a **big deal", {Span("a **big deal", kPlain)}},  // unclosed: the whole rest stays literal
      {"run `make` now", {Span("run ", kPlain), Span("make", kCode), Span(" now", kPlain)}},
      {"`a**b` **c`d**", {Span("a**b", kCode), Span(" ", kPlain), Span("c`d", bold)}},  // no nesting
      {"**x** `y", {Span("x", bold), Span(" `y", kPlain)}},
      {"`x` **y", {Span("x", kCode), Span(" **y", kPlain)}},
  };
  for (const MarkupCase& c : cases) {
    std::vector<Line> lines = render_message_text(c.text, kPalette, 80);
    ASSERT_EQ(lines.size(), 1u) << c.text;
    EXPECT_EQ(lines[0].spans, c.spans) << c.text;
  }
}

TEST(RenderMessageTextTest, HeadingsAndQuotes) {
  const Style heading = Style{}.fg_color(kPalette.accent).with(tui::kBold);
  const Style quote = kMuted.with(tui::kItalic);
  const MarkupCase cases[] = {
      {"# Title", {Span("Title", heading)}},
      {"###   Deep **one**", {Span("Deep one", heading)}},  // bold adds nothing to a heading
      {"#Title", {Span("#Title", kPlain)}},
      {"###", {Span("###", kPlain)}},
      {"  # Title", {Span("  # Title", kPlain)}},  // the heading test looks at the line itself
      {"> said", {Span("> said", quote)}},
      {"  > said `x`", {Span("  > said ", quote), Span("x", kCode.with(tui::kItalic))}},
  };
  for (const MarkupCase& c : cases) {
    std::vector<Line> lines = render_message_text(c.text, kPalette, 80);
    ASSERT_EQ(lines.size(), 1u) << c.text;
    EXPECT_EQ(lines[0].spans, c.spans) << c.text;
  }
}

TEST(RenderMessageTextTest, HangingIndentOfListsAndQuotes) {
  const WrapCase cases[] = {
      {"- aaa bbb ccc", 8, true, 0, {"- aaa", "  bbb", "  ccc"}},
      {"10. aaa bbb ccc", 9, true, 0, {"10. aaa", "    bbb", "    ccc"}},
      {"3) aaa bbb", 7, true, 0, {"3) aaa", "   bbb"}},
      {"  - aaa bbb ccc", 10, true, 0, {"  - aaa", "    bbb", "    ccc"}},
      {"-aaa bbb ccc", 8, true, 0, {"-aaa", "bbb ccc"}},
      {"> aaa bbb ccc", 8, true, 0, {"> aaa", "  bbb", "  ccc"}},
      {"## aaa bbb", 6, true, 0, {"aaa", "bbb"}},
      {"1.5 aaa bbb", 8, true, 0, {"1.5 aaa", "bbb"}},
  };
  for (const WrapCase& c : cases) {
    EXPECT_EQ(texts(render_message_text(c.text, kPalette, c.width)), c.lines) << c.text;
  }
}

TEST(RenderMessageTextTest, CodeFences) {
  const Style code = Style{}.fg_color(kPalette.foreground).bg_color(kPalette.background);
  std::vector<Line> lines = render_message_text("before\n```text\n  x\ty **z**\n```\nafter", kPalette, 80);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1].spans, std::vector<Span>{Span("text", kMuted)});
  EXPECT_EQ(lines[2].spans, std::vector<Span>{Span("  x    y **z**", code)});
  EXPECT_TRUE(lines[3].spans.empty());  // the closing fence
  EXPECT_EQ(lines[4].spans, std::vector<Span>{Span("after", kPlain)});

  const WrapCase cases[] = {
      {"", 80, true, 0, {""}},
      {"```", 80, true, 0, {""}},
      {"```\ncode", 80, true, 0, {"code"}},  // no tag, no line; never closed: the rest is code
      {"``` sh \na b c d\n", 4, true, 0, {"sh", "a b ", "c d"}},  // code wraps without word breaks
      {"  ````  \n x\n  ```\ny", 80, true, 0, {" x", "", "y"}},
      {"a\r\nb\n\n", 80, true, 0, {"a", "b", ""}},  // a final line feed starts no extra line
  };
  for (const WrapCase& c : cases) {
    EXPECT_EQ(texts(render_message_text(c.text, kPalette, c.width)), c.lines) << c.text;
  }
}

TEST(RenderMessageTextTest, ControlCharactersNeverReachTheLines) {
  std::vector<Line> lines = render_message_text("\x1b[31mred\r\u009b2J\x07 **b\x1b**", kPalette, 80);
  EXPECT_EQ(texts(lines), std::vector<std::string>{"[31mred2J b"});
}

}  // namespace
}  // namespace mirelo::presentation
