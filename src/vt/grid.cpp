/*
 * Implements the row and grid operations declared in grid.hpp. A row keeps a prefix of cells in
 * storage that only grows, and its fill stands for the rest of the row. erase, split_wide_at and
 * truncate blank any wide cluster they would cut in half, and cluster texts are reached through a
 * cell's extra. The grid scrolls by rotating order_ and clearing the rows that come in, and
 * take_rows with set_rows moves the rows out and back in screen order for a resize.
 */
#include "vt/grid.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <span>
#include <utility>

#include "base/text.hpp"
#include "vt/scrollback.hpp"

namespace mirelo::vt {

// Reached only through reserve_to, so end > size_; the cells newly kept get the current fill.
void VtRow::grow(int end) {
  ensure_storage(end);
  if (fill == VtCell{}) {  // the common fill: a run of zero bytes
    std::memset(static_cast<void*>(cells_.data() + size_), 0, static_cast<std::size_t>(end - size_) * sizeof(VtCell));
  } else {
    std::fill(cells_.begin() + size_, cells_.begin() + end, fill);
  }
  size_ = end;
}

// Cells in [from, to) beyond the old size are not initialised and may hold stale cells from
// earlier use of the storage, so the caller must write each of them.
VtCell* VtRow::cells_for(int from, int to) {
  reserve_to(from);
  if (to > size_) {
    ensure_storage(to);
    size_ = to;
  }
  return cells_.data() + from;
}

void VtRow::erase(int from, int to, int cols, VtCell blank) {
  from = std::clamp(from, 0, cols);
  to = std::clamp(to, from, cols);
  if (from == to) return;
  if (from == 0 && to == cols) {
    clear(blank);
    return;
  }
  split_wide_at(from, to, cols, blank);
  // reserve_to runs before the fill changes, so cells before `from` that were still the old fill
  // keep its value. For example, with cols 80, erase(30, 200) clamps `to` to 80, keeps 30 cells
  // and makes everything after them the blank.
  if (to == cols) {
    // The rest of the row: the cells before `from` stay, the fill is the blank.
    reserve_to(from);
    size_ = from;
    fill = blank;
    return;
  }
  VtCell* const cells = cells_for(from, to);
  std::fill(cells, cells + (to - from), blank);
}

void VtRow::append_text(const VtCell& cell, std::string& out) const {
  if (cell.extra != 0 && cell.extra <= clusters.size()) {
    out += clusters[cell.extra - 1u];
  } else if (cell.ch != 0) {
    append_utf8(out, cell.ch);
  }
}

void VtRow::set_cluster(int col, std::string_view text) {
  VtCell& cell = at(col);
  if (cell.extra != 0 && cell.extra <= clusters.size()) {
    clusters[cell.extra - 1u].assign(text);
    return;
  }
  // Overwritten cells leave their texts behind; drop those now and then, so
  // a row never holds many more texts than it has cells.
  if (clusters.size() >= std::min<std::size_t>(static_cast<std::size_t>(size_) + 8, 0xFFF0)) {
    std::vector<std::string> kept;
    for (VtCell& c : std::span(cells_.data(), static_cast<std::size_t>(size_))) {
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
  at(col).extra = static_cast<std::uint16_t>(clusters.size());
}

void VtRow::split_wide_at(int from, int to, int cols, VtCell blank) {
  // A right half at `from` means its left half lies outside the range, so both halves go.
  if (from > 0 && from < cols && cell(from).continuation()) {
    at(from - 1) = blank;
    at(from) = blank;
  }
  if (to > 0 && to < cols && cell(to - 1).wide()) {
    at(to - 1) = blank;
    at(to) = blank;
  }
}

void VtRow::truncate(int cols) {
  size_ = std::min(size_, cols);
  used_ = std::min(used_, cols);
  // A wide cell in the last column would lose its right half, so it is blanked.
  if (cols > 0 && size_ == cols && cells_[static_cast<std::size_t>(cols - 1)].wide()) {
    cells_[static_cast<std::size_t>(cols - 1)] = VtCell{};
  }
}

VtGrid::VtGrid(int rows, int cols) : rows_(rows), cols_(cols) {
  rows_storage_.resize(static_cast<std::size_t>(rows));
  order_.resize(static_cast<std::size_t>(rows));
  std::iota(order_.begin(), order_.end(), 0u);
}

void VtGrid::scroll_up(int top, int bottom, int n, VtCell blank, VtScrollback* history) {
  // Bad regions and non-positive counts do nothing; n is clamped, so top 0, bottom 23, n 30
  // scrolls 24 rows.
  if (top < 0 || bottom >= rows_ || top > bottom || n <= 0) return;
  n = std::min(n, bottom - top + 1);
  if (history != nullptr) {
    // The rows go to the history before the rotation, top first, while they still hold their text.
    for (int i = top; i < top + n; ++i) history->push(row(i), cols_);
  }
  // The departing rows move to the bottom and are cleared, so their storage is reused instead of
  // reallocated.
  std::rotate(order_.begin() + top, order_.begin() + top + n, order_.begin() + bottom + 1);
  for (int r = bottom - n + 1; r <= bottom; ++r) row(r).clear(blank);
}

void VtGrid::scroll_down(int top, int bottom, int n, VtCell blank) {
  if (top < 0 || bottom >= rows_ || top > bottom || n <= 0) return;
  n = std::min(n, bottom - top + 1);
  // The first row moved no longer goes on in the row after it (as tmux
  // loses that wrap).
  row(top).wrapped = false;
  std::rotate(order_.begin() + top, order_.begin() + bottom + 1 - n, order_.begin() + bottom + 1);
  for (int r = top; r < top + n; ++r) row(r).clear(blank);
}

void VtGrid::clear(VtCell blank) {
  for (VtRow& r : rows_storage_) r.clear(blank);
}

std::vector<VtRow> VtGrid::take_rows() {
  std::vector<VtRow> out;
  out.reserve(rows_storage_.size());
  // Moving through row() keeps screen order. The grid is left empty until set_rows.
  for (int r = 0; r < rows_; ++r) out.push_back(std::move(row(r)));
  rows_storage_.clear();
  order_.clear();
  return out;
}

void VtGrid::set_rows(std::vector<VtRow> rows, int cols) {
  rows_storage_ = std::move(rows);
  rows_ = static_cast<int>(rows_storage_.size());
  cols_ = cols;
  order_.resize(rows_storage_.size());
  std::iota(order_.begin(), order_.end(), 0u);
}

}  // namespace mirelo::vt
