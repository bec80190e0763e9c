#pragma once

// The main screen's history: the newest rows that scrolled off its top, each
// kept compactly as its text and the runs of one style (the row's fill at
// its end dropped), in a ring whose slots keep their buffers, so a steady
// stream of lines allocates nothing once the ring is full. A resize loses no
// line: what it pushes past the capacity stays until output trims it, as in
// tmux. It also keeps the offset of the scrolled-back view, which holds its
// place while new lines arrive.

#include <cstdint>
#include <string>
#include <vector>

#include "vt/grid.hpp"

namespace mirelo::vt {

class VtScrollback {
 public:
  // `slots`: room for that many lines at first (a resize's history may need
  // more than the capacity); else the room grows with the lines.
  explicit VtScrollback(std::size_t capacity, std::size_t slots = 0);

  std::size_t size() const { return count_; }
  std::size_t capacity() const { return limit_; }

  // Output: keeps the first `cols` cells of `row` as the newest line; the
  // oldest goes when the history is at its capacity. Lines that a resize
  // kept past the capacity go first. (A cleared row, as a cleared screen
  // gives many of, is kept without a look at its cells.)
  void push(const VtRow& row, int cols) {
    make_room(1);
    push_line(row, cols);
  }
  // A resize: the same, but no line goes; the history grows past its
  // capacity when it must, until output trims it again.
  void keep(const VtRow& row, int cols);
  // Pushes the grid's rows [0, end) in turn, as a cleared screen does.
  void push_rows(const VtGrid& grid, int end, int cols);
  // Takes the newest line back out, as a row of `cols` cells.
  bool pop_newest(VtRow& into, int cols);
  // The newest lines that scrolled off the screen (or left it as it
  // shrank): those a taller screen takes back. A cleared screen's lines do
  // not come back, nor do those above them (as in tmux).
  std::size_t scrolled() const { return scrolled_; }
  void set_scrolled(std::size_t n) { scrolled_ = n < count_ ? n : count_; }
  // The line `back` lines above the screen (1 = the newest) as `cols` cells.
  void decode(std::size_t back, VtRow& into, int cols) const;
  // Of the same line, without decoding it: the columns in use in a row of
  // `cols` cells, and whether autowrap carried it on to the next line.
  int used(std::size_t back, int cols) const;
  bool wrapped(std::size_t back) const;
  void clear();
  // The lines of `fresh` (a resize's) replace these; the view returns to
  // the live screen and nothing counts as scrolled off.
  void replace(VtScrollback&& fresh);
  // For a resize that builds a new history from this one, line by line: the
  // buffer of the line `back` lines above the screen, which is gone from
  // then on, and a buffer that lines written later may use.
  std::string take_buffer(std::size_t back);
  void add_spare(std::string buffer) { spare_.push_back(std::move(buffer)); }

  // Lines of history shown above the screen by the scrolled-back view.
  std::size_t view_offset() const { return view_; }
  void set_view_offset(std::size_t offset) { view_ = offset < count_ ? offset : count_; }

  // Changes whenever the lines change (for callers that cache a decoded line).
  std::uint64_t generation() const { return generation_; }

 private:
  struct Run {
    std::uint16_t cells;
    VtPen pen;
  };

  std::size_t slot(std::size_t back) const;
  const std::string& line(std::size_t back) const { return lines_[slot(back)]; }
  void push_line(const VtRow& row, int cols) {
    if (row.size() == 0) {
      write_fill_line(row, cols);
    } else {
      push_cells(row, cols);
    }
  }
  // Before `n` lines of output: the lines a resize kept past the capacity
  // go, and a ring not yet as large as the capacity grows toward it.
  void make_room(std::size_t n) {
    if (lines_.size() != limit_ && (lines_.size() > limit_ || count_ + n > lines_.size())) fit_ring(n);
  }
  void fit_ring(std::size_t n);
  // Moves the newest lines (as many as fit) into a ring of `slots` slots.
  void resize_ring(std::size_t slots);
  void take_spare(std::string& line, std::size_t size);
  void write_line(const VtRow& row, int cols, std::size_t kept, bool has_fill);
  void push_cells(const VtRow& row, int cols);
  void write_fill_line(const VtRow& row, int cols);
  // The line just written becomes the newest.
  void advance() {
    if (++next_ == lines_.size()) next_ = 0;
    if (count_ < lines_.size()) ++count_;
    if (scrolled_ < count_) ++scrolled_;
    if (view_ > 0 && view_ < count_) ++view_;
    ++generation_;
  }

  std::size_t limit_;               // the capacity output trims to
  std::vector<std::string> lines_;  // a ring; more slots than limit_ only after a resize
  std::size_t next_ = 0;            // the slot the next line goes to
  std::size_t count_ = 0;
  std::size_t scrolled_ = 0;
  std::size_t view_ = 0;
  std::uint64_t generation_ = 0;
  // Scratch space of `push`, kept to avoid allocations.
  std::string text_;
  std::vector<Run> runs_;
  std::vector<std::string> spare_;  // buffers given by `add_spare`
};

}  // namespace mirelo::vt
