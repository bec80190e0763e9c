#pragma once

// Message text as styled lines: code fences, headings, quotes, inline bold
// and code, list items with a hanging indent, wrapped by grapheme cells.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "presentation/palette.hpp"
#include "tui/text.hpp"

namespace mirelo::presentation {

// One extended grapheme cluster, its width in columns and its span's style.
struct Cell {
  std::string text;
  std::size_t width = 0;
  tui::Style style;
};

// The cells of every span's text, in order; empty spans give none.
std::vector<Cell> grapheme_cells(const std::vector<tui::Span>& spans);

// Wraps one line into lines of at most `width` columns (2 when below 3).
// With `word_wrap` a line breaks at its last fitting space (dropped); every
// line after the first starts with `indent` spaces (at most width / 2).
// Never empty.
std::vector<tui::Line> wrap_spans(const tui::Line& line, std::uint16_t width, bool word_wrap, std::size_t indent);

// The styled lines of a message text at `width` columns. Never empty.
std::vector<tui::Line> render_message_text(std::string_view text, const ThemePalette& palette, std::uint16_t width);

}  // namespace mirelo::presentation
