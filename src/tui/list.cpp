/*
 * Draws a selectable list of multi-row entries and computes its scroll offset. Entry heights and
 * drawn rows both come from layout_lines, so offset_for and render count rows alike. render starts
 * at the entry offset_for returns and hands each row to draw_row, shifted right by the marker's
 * width whenever a selection exists.
 */
#include "tui/list.hpp"

#include <algorithm>

#include "tui/grapheme.hpp"
#include "tui/word_wrap.hpp"

namespace mirelo::tui {

std::size_t ListItem::height() const { return layout_lines(content).size(); }

std::optional<std::size_t> List::selected() const {
  if (!selected_ || items_.empty()) return std::nullopt;
  // A stored index past the end is clamped: with 3 items, 7 gives 2.
  return std::min(*selected_, items_.size() - 1);
}

std::size_t List::offset_for(std::uint16_t height) const {
  const std::optional<std::size_t> sel = selected();
  if (!sel) return 0;
  std::size_t used = 0;
  for (std::size_t i = 0; i <= *sel; ++i) used += items_[i].height();
  if (used <= height) return 0;
  // The smallest offset whose entries up to the selected one fit.
  std::size_t offset = 0;
  while (offset < *sel && used > height) used -= items_[offset++].height();
  return offset;
}

void List::render(Rect area, Buffer& buffer) const {
  const Rect inner = block_.render_around(area, buffer, style_);
  if (inner.empty()) return;
  const std::optional<std::size_t> sel = selected();
  // Clamped to the inner width so that inner.width - indent below cannot wrap around.
  const std::size_t indent = sel ? std::min<std::size_t>(text_width(marker_), inner.width) : 0;
  std::size_t y = inner.y;
  for (std::size_t i = offset_for(inner.height); i < items_.size() && y < inner.bottom(); ++i) {
    const ListItem& item = items_[i];
    const bool highlighted = sel == i;
    const std::vector<WrappedLine> rows = layout_lines(item.content);
    for (std::size_t r = 0; r < rows.size() && y < inner.bottom(); ++r, ++y) {
      const auto row_y = static_cast<std::uint16_t>(y);
      const Rect row{inner.x, row_y, inner.width, 1};
      buffer.set_style(row, item.content.style.patch(item.style));
      if (highlighted && r == 0) buffer.set_stringn(inner.x, row_y, marker_, indent, {});
      const Rect text_area{static_cast<std::uint16_t>(inner.x + indent), row_y,
                           static_cast<std::uint16_t>(inner.width - indent), 1};
      draw_row(buffer, rows[r], text_area, rows[r].alignment.value_or(Alignment::Left));
      // Applied last, after draw_row has written the row's graphemes and their styles.
      if (highlighted) buffer.set_style(row, highlight_style_);
    }
  }
}

}  // namespace mirelo::tui
