#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tui/buffer.hpp"
#include "tui/rect.hpp"
#include "tui/style.hpp"
#include "tui/text.hpp"

namespace mirelo::tui {

// One cluster of styled text, ready for a cell.
struct StyledGrapheme {
  std::string_view symbol;
  Style style;  // the line's style with the span's laid over it
  std::uint16_t width = 0;
};

// One screen row of a laid-out text.
struct WrappedLine {
  std::vector<StyledGrapheme> graphemes;
  std::uint16_t width = 0;  // columns taken
  Style line_style;
  std::optional<Alignment> alignment;
};

// The text's lines split at line feeds (an empty line stays a line), each
// line's clusters with their styles. Control characters and clusters of width
// 0 are dropped. The views point into `text`.
std::vector<WrappedLine> layout_lines(const Text& text);

// Word wrap without trimming into rows of at most `width` columns: words are
// runs of non-white clusters; leading white space of a line is kept; white
// space at a break is dropped; a word wider than the width breaks between
// clusters; a cluster wider than the whole width is dropped. A width of 0
// gives no rows.
std::vector<WrappedLine> word_wrap(const Text& text, std::uint16_t width);

// Draws one row into the one-row `row_area`: the line's style over the whole
// row, then its clusters, aligned and cut at the area's right edge.
void draw_row(Buffer& buffer, const WrappedLine& row, Rect row_area, Alignment alignment);

}  // namespace mirelo::tui
