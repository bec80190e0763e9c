#include "vt/grid.hpp"

#include <algorithm>
#include <utility>

#include "vt/scrollback.hpp"

namespace mirelo::vt {

void append_code_point(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void VtRow::clear(const VtCell& blank) {
  std::fill(cells.begin(), cells.end(), blank);
  clusters.clear();
}

void VtRow::append_text(const VtCell& cell, std::string& out) const {
  if (cell.extra != 0 && cell.extra <= clusters.size()) {
    out += clusters[cell.extra - 1u];
  } else if (cell.ch != 0) {
    append_code_point(out, cell.ch);
  }
}

void VtRow::set_cluster(int col, std::string_view text) {
  VtCell& cell = cells[static_cast<std::size_t>(col)];
  if (cell.extra != 0 && cell.extra <= clusters.size()) {
    clusters[cell.extra - 1u].assign(text);
    return;
  }
  // Overwritten cells leave their texts behind; drop those now and then, so
  // a row never holds many more texts than it has cells.
  if (clusters.size() >= std::min<std::size_t>(cells.size() + 8, 0xFFF0)) {
    std::vector<std::string> kept;
    for (VtCell& c : cells) {
      if (c.extra == 0) continue;
      if (c.extra <= clusters.size()) {
        kept.push_back(std::move(clusters[c.extra - 1u]));
        c.extra = static_cast<std::uint16_t>(kept.size());
      } else {
        c.extra = 0;
      }
    }
    clusters = std::move(kept);
  }
  clusters.emplace_back(text);
  cell.extra = static_cast<std::uint16_t>(clusters.size());
}

void VtRow::split_wide_at(int from, int to, const VtCell& blank) {
  const int cols = static_cast<int>(cells.size());
  if (from > 0 && from < cols && cells[static_cast<std::size_t>(from)].continuation()) {
    cells[static_cast<std::size_t>(from - 1)] = blank;
    cells[static_cast<std::size_t>(from)] = blank;
  }
  if (to > 0 && to < cols && cells[static_cast<std::size_t>(to - 1)].wide()) {
    cells[static_cast<std::size_t>(to - 1)] = blank;
    cells[static_cast<std::size_t>(to)] = blank;
  }
}

void VtRow::resize(int cols, const VtCell& blank) {
  const auto n = static_cast<std::size_t>(cols);
  if (n < cells.size() && n > 0 && cells[n - 1].wide()) cells[n - 1] = blank;
  cells.resize(n, blank);
}

VtGrid::VtGrid(int rows, int cols) : rows_(rows), cols_(cols) {
  ring_.resize(static_cast<std::size_t>(rows));
  for (VtRow& r : ring_) r.cells.assign(static_cast<std::size_t>(cols), VtCell{});
}

void VtGrid::scroll_up(int top, int bottom, int n, const VtCell& blank, VtScrollback* history) {
  if (top < 0 || bottom >= rows_ || top > bottom || n <= 0) return;
  n = std::min(n, bottom - top + 1);
  if (history != nullptr && top == 0) {
    for (int i = 0; i < n; ++i) history->push(row(i));
  }
  if (top == 0 && bottom == rows_ - 1) {
    for (int i = 0; i < n; ++i) {
      head_ = physical(1);
      row(rows_ - 1).clear(blank);
    }
    return;
  }
  for (int r = top; r + n <= bottom; ++r) std::swap(row(r), row(r + n));
  for (int r = bottom - n + 1; r <= bottom; ++r) row(r).clear(blank);
}

void VtGrid::scroll_down(int top, int bottom, int n, const VtCell& blank) {
  if (top < 0 || bottom >= rows_ || top > bottom || n <= 0) return;
  n = std::min(n, bottom - top + 1);
  if (top == 0 && bottom == rows_ - 1) {
    for (int i = 0; i < n; ++i) {
      head_ = physical(rows_ - 1);
      row(0).clear(blank);
    }
    return;
  }
  for (int r = bottom; r - n >= top; --r) std::swap(row(r), row(r - n));
  for (int r = top; r < top + n; ++r) row(r).clear(blank);
}

void VtGrid::clear(const VtCell& blank) {
  for (VtRow& r : ring_) r.clear(blank);
}

std::vector<VtRow> VtGrid::take_rows() {
  std::vector<VtRow> out;
  out.reserve(ring_.size());
  for (int r = 0; r < rows_; ++r) out.push_back(std::move(row(r)));
  ring_.clear();
  head_ = 0;
  return out;
}

void VtGrid::set_rows(std::vector<VtRow> rows, int cols) {
  ring_ = std::move(rows);
  head_ = 0;
  rows_ = static_cast<int>(ring_.size());
  cols_ = cols;
}

}  // namespace mirelo::vt
