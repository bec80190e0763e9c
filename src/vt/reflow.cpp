#include "vt/reflow.hpp"

#include <algorithm>
#include <utility>

namespace mirelo::vt {

namespace {

// A cell that is neither half of a wide character and has no cluster text.
bool one_column(const VtCell& c) { return (c.attrs & (kCellWide | kCellContinuation)) == 0 && c.extra == 0; }

// The rows being reflowed, oldest first: the history's lines, then the
// screen's rows.
class OldRows {
 public:
  OldRows(VtScrollback& history, std::vector<VtRow>& screen, int cols)
      : history_(history), screen_(screen), lines_(history.size()), cols_(cols) {}

  std::size_t size() const { return lines_ + screen_.size(); }
  // About how many rows they take at `new_cols` columns (a wide character
  // at a row's end may make it more).
  std::size_t rows_at(int new_cols) const {
    const auto width = static_cast<std::size_t>(new_cols);
    std::size_t rows = 0;
    std::size_t length = 0;
    for (std::size_t k = 0; k < size(); ++k) {
      length += static_cast<std::size_t>(used(k));
      if (k + 1 < size() && wrapped(k) && used(k + 1) > 0) continue;
      rows += length <= width ? 1 : (length + width - 1) / width;
      length = 0;
    }
    return rows;
  }
  int used(std::size_t k) const { return k < lines_ ? history_.used(lines_ - k, cols_) : screen_[k - lines_].used(cols_); }
  bool wrapped(std::size_t k) const { return k < lines_ ? history_.wrapped(lines_ - k) : screen_[k - lines_].wrapped; }
  // Row `k`, once; a history line stays valid until the next call, and
  // gives its buffer to `into`.
  const VtRow& take(std::size_t k, VtScrollback& into) {
    if (k >= lines_) return screen_[k - lines_];
    history_.decode(lines_ - k, scratch_, cols_);
    into.add_spare(history_.take_buffer(lines_ - k));
    return scratch_;
  }

 private:
  VtScrollback& history_;
  std::vector<VtRow>& screen_;
  std::size_t lines_;
  int cols_;
  VtRow scratch_;
};

// The new rows, in turn: the newest `rows` wait in a ring of rows used again
// and again; an older one goes into the history as a new one starts.
class NewRows {
 public:
  NewRows(VtScrollback& history, std::size_t rows, int cols) : history_(history), ring_(rows), cols_(cols) {}

  // A new row, cleared, with room for the width.
  VtRow& start() {
    if (count_ == ring_.size()) {
      history_.keep(ring_[first_], cols_);
      first_ = (first_ + 1) % ring_.size();
      --count_;
    }
    VtRow& row = ring_[(first_ + count_) % ring_.size()];
    ++count_;
    ++started_;
    row.clear(VtCell{});
    row.reserve(cols_);
    return row;
  }
  std::size_t started() const { return started_; }
  // The rows that wait, oldest first, and blank ones below up to the ring's size.
  std::vector<VtRow> take_screen() {
    std::vector<VtRow> out;
    out.reserve(ring_.size());
    for (std::size_t i = 0; i < count_; ++i) out.push_back(std::move(ring_[(first_ + i) % ring_.size()]));
    out.resize(ring_.size());
    return out;
  }

 private:
  VtScrollback& history_;
  std::vector<VtRow> ring_;
  int cols_;
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  std::size_t started_ = 0;
};

}  // namespace

Reflowed reflow(VtScrollback& history, std::vector<VtRow> screen, int old_cols, int new_cols, int cursor_row,
                int cursor_col) {
  const std::size_t rows = screen.size();
  const std::size_t cursor_line = history.size() + static_cast<std::size_t>(cursor_row);
  OldRows old(history, screen, old_cols);
  const std::size_t estimate = old.rows_at(new_cols);
  Reflowed result{VtScrollback(history.capacity(), estimate > rows ? estimate - rows : 0), {}, 0, 0};
  VtScrollback& into = result.history;
  NewRows out(into, rows, new_cols);
  std::size_t new_cursor_line = 0;
  int new_cursor_col = 0;
  const std::size_t count = old.size();
  std::size_t first = 0;
  while (first < count) {
    // A line goes on while its rows wrapped into a row in use.
    std::size_t last = first;
    while (last + 1 < count && old.wrapped(last) && old.used(last + 1) > 0) ++last;

    // Its cells, cut at the new width, and where the cursor goes with them.
    VtRow* row = &out.start();
    int x = 0;
    int length = 0;          // the line's columns so far
    bool has_cursor = false;
    int cursor_at = -1;      // the cursor's column in the line; -1: at the line's end
    bool wrapped = false;
    VtCell fill{};
    // A new row when the current one has no room for `width` more columns.
    auto make_room = [&](int width) {
      if (x + width > new_cols) {
        row->wrapped = true;
        row = &out.start();
        x = 0;
      }
    };
    // The cursor goes with the `width` columns from the line's `column`, about
    // to be placed at x.
    auto carry_cursor = [&](int column, int width) {
      if (cursor_at >= column && cursor_at < column + width) {
        new_cursor_line = out.started() - 1;
        new_cursor_col = x + (cursor_at - column);
      }
    };
    for (std::size_t k = first; k <= last; ++k) {
      const VtRow& from = old.take(k, into);
      const int used = from.used(old_cols);
      if (k == cursor_line) {
        has_cursor = true;
        if (cursor_col < used) cursor_at = length + cursor_col;
      }
      const int stored = std::min(used, from.size());
      for (int col = 0; col < used;) {
        // A stretch of cells of one column each with no text of their own
        // (the most), copied at once.
        int plain = col;
        if (col >= stored) {
          plain = used;  // the row's fill
        } else {
          while (plain < stored && one_column(from.data()[plain])) ++plain;
        }
        while (col < plain) {
          make_room(1);
          const int n = std::min(plain - col, new_cols - x);
          carry_cursor(length + col, n);
          if (col < stored) {
            row->append(from.data() + col, n);
          } else {
            row->append(from.fill, n);
          }
          col += n;
          x += n;
        }
        if (col == used) break;

        VtCell cell = from.cell(col++);
        if (cell.continuation()) continue;
        int width = cell.wide() ? 2 : 1;
        if (width > new_cols) {  // a wide character on a one-column screen
          cell = VtCell{0, cell.fg, cell.bg, static_cast<std::uint16_t>(cell.attrs & kStyleMask), 0};
          width = 1;
        }
        make_room(width);
        carry_cursor(length + col - 1, width);
        const std::uint16_t extra = std::exchange(cell.extra, 0);
        row->push_back(cell);
        if (extra != 0 && extra <= from.clusters.size()) row->set_cluster(x, from.clusters[extra - 1u]);
        if (width == 2) {
          row->push_back(VtCell{0, cell.fg, cell.bg,
                                static_cast<std::uint16_t>((cell.attrs & kStyleMask) | kCellContinuation), 0});
        }
        x += width;
      }
      length += used;
      wrapped = from.wrapped;
      fill = from.fill;
    }
    row->wrapped = wrapped;
    // An erased background at the end of the line stays at its end.
    if (fill.ch == 0) row->fill = fill;
    if (has_cursor && (cursor_at < 0 || cursor_at >= length)) {
      new_cursor_line = out.started() - 1;
      new_cursor_col = x;
    }
    first = last + 1;
  }

  const std::size_t first_row = out.started() > rows ? out.started() - rows : 0;
  if (new_cursor_line >= first_row) {
    result.cursor_row = static_cast<int>(new_cursor_line - first_row);
    result.cursor_col = new_cursor_col;
  }
  result.rows = out.take_screen();
  return result;
}

}  // namespace mirelo::vt
