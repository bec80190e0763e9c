/*
 * Draws a Block into a Buffer and works out the area left inside it. render lays the block's style
 * over the clipped area, then draws the edges, the corners and the title. inner takes one column
 * or row off each bordered side, plus the title row. render_around runs clipping, fill, render and
 * inner in that order.
 */
#include "tui/block.hpp"

namespace mirelo::tui {

BorderSet BorderSet::of(BorderType type) {
  if (type == BorderType::Rounded) return {"─", "│", "╭", "╮", "╰", "╯"};
  return {"─", "│", "┌", "┐", "└", "┘"};
}

Rect Block::inner(Rect area) const {
  // Signed arithmetic: a one-column area with both side borders gives w = 1 - 1 - 1 = -1.
  long x = area.x, y = area.y, w = area.width, h = area.height;
  if (borders_ & kBorderLeft) { x += 1; w -= 1; }
  // A title takes the top row even when that side has no border.
  if ((borders_ & kBorderTop) || has_title_) { y += 1; h -= 1; }
  if (borders_ & kBorderRight) w -= 1;
  if (borders_ & kBorderBottom) h -= 1;
  // Keeps the origin inside the area, so a one-row block with a top border gives y = area.bottom()
  // and h = 0.
  const auto cx = Rect::sat(std::min<long>(x, area.right()));
  const auto cy = Rect::sat(std::min<long>(y, area.bottom()));
  return Rect{cx, cy, Rect::sat(w), Rect::sat(h)};
}

Rect Block::render_around(Rect area, Buffer& buffer, const Style& fill) const {
  area = buffer.area().intersection(area);
  if (area.empty()) return Rect{area.x, area.y, 0, 0};
  // The fill goes first so that render's block style and border style are laid over it.
  buffer.set_style(area, fill);
  render(area, buffer);
  return inner(area);
}

void Block::render(Rect area, Buffer& buffer) const {
  area = buffer.area().intersection(area);
  if (area.empty()) return;
  buffer.set_style(area, style_);
  const BorderSet set = BorderSet::of(border_type_);
  const std::uint16_t left = area.x;
  // Right and bottom are the last column and row, inclusive; the area is non-empty here, so
  // neither wraps.
  const auto right = static_cast<std::uint16_t>(area.right() - 1);
  const std::uint16_t top = area.y;
  const auto bottom = static_cast<std::uint16_t>(area.bottom() - 1);
  auto put = [&](std::uint16_t x, std::uint16_t y, std::string_view symbol) {
    buffer.set_cluster(x, y, symbol, 1, border_style_);
  };
  if (borders_ & kBorderTop) {
    for (std::uint16_t x = left; x <= right; ++x) put(x, top, set.horizontal);
  }
  if (borders_ & kBorderBottom) {
    for (std::uint16_t x = left; x <= right; ++x) put(x, bottom, set.horizontal);
  }
  if (borders_ & kBorderLeft) {
    for (std::uint16_t y = top; y <= bottom; ++y) put(left, y, set.vertical);
  }
  if (borders_ & kBorderRight) {
    for (std::uint16_t y = top; y <= bottom; ++y) put(right, y, set.vertical);
  }
  // Corners come after the edges and overwrite the edge symbols at the ends.
  if ((borders_ & kBorderTop) && (borders_ & kBorderLeft)) put(left, top, set.top_left);
  if ((borders_ & kBorderTop) && (borders_ & kBorderRight)) put(right, top, set.top_right);
  if ((borders_ & kBorderBottom) && (borders_ & kBorderLeft)) put(left, bottom, set.bottom_left);
  if ((borders_ & kBorderBottom) && (borders_ & kBorderRight)) put(right, bottom, set.bottom_right);
  if (has_title_) {
    // The title runs between the side borders; set_line clips it to end - start columns, e.g. x =
    // 0, width 10 with both sides bordered gives 8.
    const long start = long{left} + ((borders_ & kBorderLeft) ? 1 : 0);
    const long end = long{area.right()} - ((borders_ & kBorderRight) ? 1 : 0);
    if (end > start) {
      buffer.set_line(static_cast<std::uint16_t>(start), top, title_, static_cast<std::size_t>(end - start));
    }
  }
}

}  // namespace mirelo::tui
