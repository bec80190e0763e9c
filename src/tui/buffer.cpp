/*
 * Stores a rectangle of cells row by row and writes text into them one grapheme cluster per cell.
 * Each write goes through place, which keeps wide clusters consistent: a wide cluster cut on its
 * left becomes a space, and the cells a new cluster covers are reset. The string, span and line
 * writers split text into clusters, measure each one and stop at the first cluster that does not
 * fit. row_text reads the row back, skipping the cells that wide clusters cover.
 */
#include "tui/buffer.hpp"

#include <algorithm>

#include "tui/grapheme.hpp"

namespace mirelo::tui {
namespace {

// Columns a stored symbol takes: the width its writer gave, else as the
// toolkit measures it (a cell always takes at least one).
std::uint16_t symbol_width(const Symbol& s) {
  // A width from assign_sized wins over any measure.
  if (s.given_width() != 0) return s.given_width();
  // A one-byte symbol is a single printable ASCII character, since assignment turns anything else
  // into a space.
  if (s.size() == 1) return 1;
  return std::max<std::uint16_t>(cluster_width(s.str()), 1);
}

}  // namespace

Buffer::Buffer(Rect area) : area_(area), cells_(area.area()) {}

Buffer::Buffer(Rect area, const Cell& fill) : area_(area), cells_(area.area(), fill) {}

std::size_t Buffer::index(std::uint16_t x, std::uint16_t y) const {
  // Row-major offset from the area's origin: with area (10, 5) and width 20, cell (12, 7) is at 2
  // * 20 + 2 = 42.
  return std::size_t{static_cast<std::uint16_t>(y - area_.y)} * area_.width + static_cast<std::uint16_t>(x - area_.x);
}

Cell& Buffer::cell(std::uint16_t x, std::uint16_t y) {
  if (!area_.contains(x, y)) {
    // Reset on every call, so the scratch cell reads blank even after an earlier caller wrote to
    // it.
    scratch_.reset();
    return scratch_;
  }
  return cells_[index(x, y)];
}

const Cell& Buffer::cell(std::uint16_t x, std::uint16_t y) const {
  static const Cell blank;
  if (!area_.contains(x, y)) return blank;
  return cells_[index(x, y)];
}

Cell* Buffer::place(std::uint16_t x, std::uint16_t y, std::uint16_t width) {
  if (!area_.contains(x, y)) return nullptr;
  // Writing over the half of a wide cluster that starts left of here: that
  // cluster can no longer show, so it becomes a space.
  if (x > area_.x) {
    // The cell just left of x may hold a two-column cluster whose second half is x.
    Cell& left = cells_[index(static_cast<std::uint16_t>(x - 1), y)];
    if (symbol_width(left.symbol) > 1) left.symbol = " ";
  }
  // Stops at the right edge, so a wide cluster in the last column resets nothing beyond the row.
  for (std::uint16_t i = 1; i < width && x + i < area_.right(); ++i) {
    cells_[index(static_cast<std::uint16_t>(x + i), y)].reset();
  }
  return &cells_[index(x, y)];
}

void Buffer::set_cluster(std::uint16_t x, std::uint16_t y, std::string_view cluster, std::uint16_t width,
                         const Style& style) {
  if (Cell* c = place(x, y, width)) {
    c->symbol = cluster;
    c->set_style(style);
  }
}

Cell* Buffer::set_sized_text(std::uint16_t x, std::uint16_t y, std::string_view text, std::uint8_t width) {
  Cell* c = place(x, y, width);
  if (c) c->symbol.assign_sized(text, width);
  return c;
}

std::uint16_t Buffer::set_stringn(std::uint16_t x, std::uint16_t y, std::string_view text, std::size_t max_width,
                                  const Style& style) {
  if (!area_.contains(x, y)) return x;
  // The stop column is the nearer of the right edge and x + max_width.
  const std::size_t limit = std::min<std::size_t>(area_.right(), std::size_t{x} + max_width);
  std::size_t cx = x;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t n = detail::next_cluster_length(text.substr(pos));
    const std::string_view cluster = text.substr(pos, n);
    pos += n;
    const std::uint16_t w = cluster_width(cluster);
    // Zero-width clusters, such as a lone control character, are dropped and take no cell.
    if (w == 0) continue;
    // Stops at the first cluster that does not fit: with limit 10, a two-column cluster at cx = 9
    // ends the text and leaves column 9 untouched.
    if (cx + w > limit) break;
    set_cluster(static_cast<std::uint16_t>(cx), y, cluster, w, style);
    cx += w;
  }
  return static_cast<std::uint16_t>(cx);
}

Position Buffer::set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style) {
  // Allows every column from x to the right edge, or none when x is not left of it.
  const std::uint16_t end = set_stringn(x, y, text, area_.right() > x ? area_.right() - x : 0, style);
  return Position{end, y};
}

std::uint16_t Buffer::set_span(std::uint16_t x, std::uint16_t y, const Span& span, std::size_t max_width) {
  return set_stringn(x, y, span.content, max_width, span.style);
}

std::uint16_t Buffer::set_line(std::uint16_t x, std::uint16_t y, const Line& line, std::size_t max_width) {
  std::size_t left = max_width;
  std::uint16_t cx = x;
  for (const Span& span : line.spans) {
    if (left == 0) break;
    // Each span draws in the line's style with the span's own style laid over it.
    const std::uint16_t end = set_stringn(cx, y, span.content, left, line.style.patch(span.style));
    // Takes the columns this span used from the remaining budget, so later spans stop once
    // max_width is used up.
    left -= std::min<std::size_t>(left, end - cx);
    cx = end;
  }
  return cx;
}

void Buffer::set_style(Rect area, const Style& style) {
  const Rect r = area_.intersection(area);
  for (std::uint16_t y = r.y; y < r.bottom(); ++y) {
    for (std::uint16_t x = r.x; x < r.right(); ++x) cells_[index(x, y)].set_style(style);
  }
}

void Buffer::reset() {
  for (Cell& c : cells_) c.reset();
}

void Buffer::resize(Rect area) {
  area_ = area;
  // Every cell is replaced, not kept, so no old content survives under the new size.
  cells_.assign(area.area(), Cell{});
}

std::string Buffer::row_text(std::uint16_t y) const {
  std::string out;
  if (y < area_.y || y >= area_.bottom()) return out;
  std::uint16_t x = area_.x;
  while (x < area_.right()) {
    const Cell& c = cells_[index(x, y)];
    out += c.symbol.str();
    // Advances by the cluster's width so a wide cluster's covered cell is not read again; min
    // avoids passing the right edge.
    x = static_cast<std::uint16_t>(std::min<std::size_t>(area_.right(), std::size_t{x} + symbol_width(c.symbol)));
  }
  return out;
}

std::vector<std::string> Buffer::lines() const {
  std::vector<std::string> out;
  for (std::uint16_t y = area_.y; y < area_.bottom(); ++y) out.push_back(row_text(y));
  return out;
}

// Exposes the same width rule that place and row_text use.
std::uint16_t Buffer::cell_width(const Cell& cell) { return symbol_width(cell.symbol); }

}  // namespace mirelo::tui
