/*
 * Measures and draws a paragraph. line_count and render both pick word_wrap or layout_lines by the
 * wrap flag, so a count at the inner width matches the rows drawn. render skips scroll_ rows and
 * hands each visible row to draw_row, which the list uses as well.
 */
#include "tui/paragraph.hpp"

#include "tui/word_wrap.hpp"

namespace mirelo::tui {

std::size_t Paragraph::line_count(std::uint16_t width) const {
  if (width == 0) return 0;
  return wrap_ ? word_wrap(text_, width).size() : layout_lines(text_).size();
}

void draw_row(Buffer& buffer, const WrappedLine& row, Rect row_area, Alignment alignment) {
  buffer.set_style(row_area, row.line_style);
  std::size_t offset = 0;
  // Only a row narrower than the area is shifted: room 7 centred gives offset 3, leaving the odd
  // column on the right.
  if (row.width < row_area.width) {
    const std::size_t room = row_area.width - row.width;
    if (alignment == Alignment::Right) offset = room;
    if (alignment == Alignment::Center) offset = room / 2;
  }
  std::size_t x = row_area.x + offset;
  for (const StyledGrapheme& g : row.graphemes) {
    // The first grapheme that would cross the right edge ends the row.
    if (x + g.width > row_area.right()) break;
    buffer.set_cluster(static_cast<std::uint16_t>(x), row_area.y, g.symbol, g.width, g.style);
    x += g.width;
  }
}

void Paragraph::render(Rect area, Buffer& buffer) const {
  const Rect inner = block_.render_around(area, buffer, style_);
  if (inner.empty()) return;
  buffer.set_style(inner, text_.style);
  const std::vector<WrappedLine> rows = wrap_ ? word_wrap(text_, inner.width) : layout_lines(text_);
  // A scroll past the last row draws only the base style.
  for (std::size_t r = 0; r < inner.height && scroll_ + r < rows.size(); ++r) {
    const WrappedLine& row = rows[scroll_ + r];
    draw_row(buffer, row, Rect{inner.x, static_cast<std::uint16_t>(inner.y + r), inner.width, 1},
             row.alignment.value_or(alignment_));
  }
}

}  // namespace mirelo::tui
