/*
 * Turns a message's text into styled, wrapped lines. render_message_text strips control
 * characters, expands tabs and walks the text line by line, tracking whether it is inside a code
 * fence. Code lines wrap by character without word breaks. Other lines get a heading or quote
 * style, bold and code spans from inline_spans, and a hanging indent from hanging_indent.
 * wrap_spans then breaks them using grapheme cells, so widths are counted in terminal columns
 * rather than bytes.
 */
#include "presentation/message_text.hpp"

#include <algorithm>
#include <optional>

#include "base/text.hpp"
#include "tui/grapheme.hpp"

namespace mirelo::presentation {
namespace {

using tui::Line;
using tui::Span;
using tui::Style;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The hanging indent of a list item or quote line: its leading white space,
// its marker and the space after it; 0 for any other line.
std::size_t hanging_indent(std::string_view line, std::string_view trimmed) {
  // The marker is the text before the first space. For "  12. item" that is 2 leading spaces, the
  // 3-character marker and 1 space, giving an indent of 6; a line with no space gets 0.
  std::size_t space = trimmed.find(' ');
  if (space == std::string_view::npos) return 0;
  std::string_view marker = trimmed.substr(0, space);
  bool is_marker = marker == "-" || marker == "*" || marker == "+" || marker == ">";
  // Requiring at least 2 characters keeps a lone "." or ")" from passing as a number with no
  // digits.
  if (!is_marker && marker.size() >= 2 && (marker.back() == '.' || marker.back() == ')')) {
    std::string_view number = marker.substr(0, marker.size() - 1);
    is_marker = std::all_of(number.begin(), number.end(), is_ascii_digit);
  }
  if (!is_marker) return 0;
  return (line.size() - trimmed.size()) + marker.size() + 1;
}

// Inline bold ("**") and code ("`") over `content`. An unclosed marker leaves
// the whole rest literal; markers do not nest.
std::vector<Span> inline_spans(std::string_view rest, Style base, const ThemePalette& palette) {
  std::vector<Span> spans;
  while (!rest.empty()) {
    // A marker that is not found gives npos, which compares greater than any position, so the
    // marker that is found wins.
    std::size_t bold = rest.find("**"), code = rest.find('`');
    if (bold == std::string_view::npos && code == std::string_view::npos) {
      spans.emplace_back(std::string(rest), base);
      break;
    }
    bool is_bold = bold < code;
    std::size_t open = is_bold ? bold : code;
    std::size_t marker = is_bold ? 2 : 1;
    // The close is searched for after the opener. "a **b** c" yields "a ", a bold "b" and " c";
    // spans already emitted stay when a later marker is unclosed.
    std::size_t close = rest.find(is_bold ? "**" : "`", open + marker);
    if (close == std::string_view::npos) {
      spans.emplace_back(std::string(rest), base);
      break;
    }
    if (open > 0) spans.emplace_back(std::string(rest.substr(0, open)), base);
    Style inner;
    if (is_bold) {
      inner = base.with(tui::kBold);
    } else {
      inner = base.fg_color(palette.accent).bg_color(palette.selection);
    }
    spans.emplace_back(std::string(rest.substr(open + marker, close - open - marker)), inner);
    rest = rest.substr(close + marker);
  }
  return spans;
}

void append(std::vector<Line>& out, std::vector<Line> more) {
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace

std::vector<Cell> grapheme_cells(const std::vector<Span>& spans) {
  std::vector<Cell> cells;
  for (const Span& span : spans) {
    tui::for_each_grapheme(span.content, [&](std::string_view cluster) {
      cells.push_back(Cell{std::string(cluster), tui::cluster_width(cluster), span.style});
    });
  }
  return cells;
}

std::vector<Line> wrap_spans(const Line& line, std::uint16_t width, bool word_wrap, std::size_t indent) {
  // Widths below 3 become 2, and the indent is capped at half the width, so every continuation
  // line keeps at least 1 column of room.
  const std::size_t w = width < 3 ? 2 : width;
  indent = std::min(indent, w / 2);
  std::vector<Cell> cells = grapheme_cells(line.spans);
  // An empty line still yields one empty line, so blank lines keep their row.
  if (cells.empty()) return {Line{}};

  std::vector<Line> out;
  std::size_t p = 0;
  while (p < cells.size()) {
    const bool first = out.empty();
    const std::size_t room = first ? w : w - indent;
    std::size_t q = p, used = 0;
    std::optional<std::size_t> space;
    while (q < cells.size() && used + cells[q].width <= room) {
      // Only a space after the line's first cell is recorded, so breaking there never produces an
      // empty line.
      if (q > p && cells[q].text == " ") space = q;
      used += cells[q].width;
      ++q;
    }
    std::size_t end = q, next = q;
    // The line breaks at the space only if the line overflowed, and the space is dropped. "ab cd"
    // at width 4 fills "ab c", breaks at the space and gives "ab", then "cd".
    if (q < cells.size() && word_wrap && space) {
      end = *space;
      next = *space + 1;
    }
    // A cluster wider than the room would make no progress, so one cell is forced onto the line.
    if (end == p) end = next = p + 1;

    Line built;
    if (!first && indent > 0) built.spans.emplace_back(std::string(indent, ' '));
    for (std::size_t i = p; i < end; ++i) {
      // Neighbouring cells with the same style are merged back into one span.
      if (!built.spans.empty() && built.spans.back().style == cells[i].style) {
        built.spans.back().content += cells[i].text;
      } else {
        built.spans.emplace_back(cells[i].text, cells[i].style);
      }
    }
    out.push_back(std::move(built));
    p = next;
  }
  return out;
}

std::vector<Line> render_message_text(std::string_view text, const ThemePalette& palette, std::uint16_t width) {
  std::string clean = strip_control_chars(text);
  std::string expanded;
  expanded.reserve(clean.size());
  for (char c : clean) {
    // Any tab still left after control-character stripping becomes four spaces before wrapping.
    if (c == '\t') expanded += "    "; else expanded += c;
  }

  std::vector<Line> out;
  bool in_code = false;
  std::string_view rest = expanded;
  while (!rest.empty()) {
    std::size_t feed = rest.find('\n');
    std::string_view line = rest.substr(0, feed);
    rest = feed == std::string_view::npos ? std::string_view{} : rest.substr(feed + 1);
    std::string_view trimmed = trim_leading_white_space(line);

    // A fence line is never drawn itself. An opening fence shows its tag (the text after the
    // backticks) in muted style, if there is one; a closing fence leaves an empty line.
    if (trimmed.starts_with("```")) {
      if (in_code) {
        out.emplace_back();
      } else {
        // A line of backticks only gives npos, which is clamped to the size so the tag is empty.
        std::string_view tag = trim_white_space(trimmed.substr(std::min(trimmed.find_first_not_of('`'), trimmed.size())));
        if (!tag.empty()) out.emplace_back(Span(std::string(tag), Style{}.fg_color(palette.muted)));
      }
      in_code = !in_code;
      continue;
    }
    if (in_code) {
      // Code keeps the untrimmed line, so its indentation survives; it wraps without word breaks
      // or indent.
      Line code(Span(std::string(line), Style{}.fg_color(palette.foreground).bg_color(palette.background)));
      append(out, wrap_spans(code, width, false, 0));
      continue;
    }

    std::string_view content = line;
    Style base = Style{}.fg_color(palette.foreground);
    std::size_t hashes = line.find_first_not_of('#');
    // A heading needs one or more '#' at the very start, followed by a space. "#tag", "##" and "
    // # x" stay plain, and a heading's hashes are dropped.
    if (hashes != 0 && hashes != std::string_view::npos && line[hashes] == ' ') {
      content = trim_leading_white_space(line.substr(hashes));
      base = Style{}.fg_color(palette.accent).with(tui::kBold);
    } else if (trimmed.starts_with('>')) {
      // A quote keeps its ">" in the content and gets a hanging indent from hanging_indent.
      base = Style{}.fg_color(palette.muted).with(tui::kItalic);
    }
    Line styled(inline_spans(content, base, palette));
    append(out, wrap_spans(styled, width, true, hanging_indent(line, trimmed)));
  }
  // Empty text still yields one line.
  if (out.empty()) out.emplace_back();
  return out;
}

}  // namespace mirelo::presentation
