#include "vt/reflow.hpp"

#include <algorithm>
#include <string>

namespace mirelo::vt {

namespace {

// One cell of a line on its way to the new rows.
struct Piece {
  VtCell cell;
  int column;                   // where it starts in the whole line
  const std::string* cluster;  // its text, when it has more than one code point
};

}  // namespace

Reflowed reflow(std::vector<VtRow> lines, int old_cols, int new_cols, std::size_t cursor_line, int cursor_col) {
  Reflowed out;
  out.lines.reserve(lines.size());
  std::vector<Piece> pieces;
  std::size_t first = 0;
  while (first < lines.size()) {
    std::size_t last = first;
    while (last + 1 < lines.size() && lines[last].wrapped) ++last;

    // The line's cells, and where in them the cursor stands.
    pieces.clear();
    int length = 0;
    bool has_cursor = false;
    int cursor_at = -1;  // -1: at the end of the line
    for (std::size_t k = first; k <= last; ++k) {
      const VtRow& row = lines[k];
      const int used = row.used(old_cols);
      if (k == cursor_line) {
        has_cursor = true;
        if (cursor_col < used) cursor_at = length + cursor_col;
      }
      for (int col = 0; col < used; ++col) {
        const VtCell& c = row.cell(col);
        if (c.continuation()) continue;
        const std::string* text = c.extra != 0 && c.extra <= row.clusters.size() ? &row.clusters[c.extra - 1u] : nullptr;
        pieces.push_back(Piece{c, length + col, text});
      }
      length += used;
    }

    // Cut at the new width.
    out.lines.emplace_back();
    int x = 0;
    for (const Piece& p : pieces) {
      VtCell cell = p.cell;
      int width = cell.wide() ? 2 : 1;
      if (width > new_cols) {  // a wide character on a one-column screen
        cell = VtCell{0, cell.fg, cell.bg, static_cast<std::uint16_t>(cell.attrs & kStyleMask), 0};
        width = 1;
      }
      if (x + width > new_cols) {
        out.lines.back().wrapped = true;
        out.lines.emplace_back();
        x = 0;
      }
      if (cursor_at >= p.column && cursor_at < p.column + width) {
        out.cursor_line = out.lines.size() - 1;
        out.cursor_col = x + (cursor_at - p.column);
      }
      VtRow& row = out.lines.back();
      cell.extra = 0;
      row.at(x) = cell;
      if (p.cluster != nullptr) row.set_cluster(x, *p.cluster);
      if (width == 2) {
        row.at(x + 1) = VtCell{0, cell.fg, cell.bg,
                               static_cast<std::uint16_t>((cell.attrs & kStyleMask) | kCellContinuation), 0};
      }
      x += width;
    }
    VtRow& end = out.lines.back();
    end.wrapped = lines[last].wrapped;
    // An erased background at the end of the line stays at its end.
    if (lines[last].fill.ch == 0) end.fill = lines[last].fill;
    if (has_cursor && (cursor_at < 0 || cursor_at >= length)) {
      out.cursor_line = out.lines.size() - 1;
      out.cursor_col = x;
    }
    first = last + 1;
  }
  return out;
}

}  // namespace mirelo::vt
