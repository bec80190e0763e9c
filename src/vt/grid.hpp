#pragma once

// The cells of the pane's VT100 screen: a packed 16-byte cell, a row of them
// (with the few clusters of more than one code point kept beside the cells),
// and the grid, whose rows are reached through an order of indices: a scroll
// rotates indices instead of moving rows.
//
// A row keeps only its first cells; every cell from there to the grid's edge
// is the row's `fill`. So erasing a whole row, or filling it with one cell
// (the alignment pattern), costs the same on any width.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirelo::vt {

// A colour packed in 32 bits: 0 is the default, else its kind in the top
// byte and the value below it (an index in the low byte, or r, g and b from
// the high byte down). Made and read only through the functions here.
using VtColor = std::uint32_t;
enum class VtColorKind : std::uint8_t { Default = 0, Indexed = 1, Rgb = 2 };
inline constexpr VtColor kDefaultColor = 0;
constexpr VtColor indexed_color(std::uint8_t index) {
  return (std::uint32_t{static_cast<std::uint8_t>(VtColorKind::Indexed)} << 24) | index;
}
constexpr VtColor rgb_color(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return (std::uint32_t{static_cast<std::uint8_t>(VtColorKind::Rgb)} << 24) | (std::uint32_t{r} << 16) |
         (std::uint32_t{g} << 8) | b;
}
constexpr VtColorKind color_kind(VtColor c) {
  const auto kind = static_cast<VtColorKind>(c >> 24);
  return kind == VtColorKind::Indexed || kind == VtColorKind::Rgb ? kind : VtColorKind::Default;
}
constexpr std::uint8_t color_index(VtColor c) { return static_cast<std::uint8_t>(c); }
constexpr std::uint8_t color_red(VtColor c) { return static_cast<std::uint8_t>(c >> 16); }
constexpr std::uint8_t color_green(VtColor c) { return static_cast<std::uint8_t>(c >> 8); }
constexpr std::uint8_t color_blue(VtColor c) { return static_cast<std::uint8_t>(c); }

// Style attributes (the low byte) and the cell's layout flags.
enum VtAttr : std::uint16_t {
  kAttrBold = 1 << 0,
  kAttrDim = 1 << 1,
  kAttrItalic = 1 << 2,
  kAttrUnderline = 1 << 3,
  kAttrBlink = 1 << 4,
  kAttrInverse = 1 << 5,
  kAttrHidden = 1 << 6,
  kAttrStrike = 1 << 7,
  kStyleMask = 0x00FF,
  kCellWide = 1 << 8,          // the left half of a two-column cluster
  kCellContinuation = 1 << 9,  // the right half of a two-column cluster
};

// The style new characters are written with.
struct VtPen {
  VtColor fg = kDefaultColor;
  VtColor bg = kDefaultColor;
  std::uint16_t attrs = 0;  // style bits only
  bool operator==(const VtPen&) const = default;
};

struct VtCell {
  char32_t ch = 0;  // the cluster's first code point; 0 for a blank cell
  VtColor fg = kDefaultColor;
  VtColor bg = kDefaultColor;
  std::uint16_t attrs = 0;
  std::uint16_t extra = 0;  // 1 + index of the cluster's text in its row, 0 for one code point

  VtPen pen() const { return VtPen{fg, bg, static_cast<std::uint16_t>(attrs & kStyleMask)}; }
  bool wide() const { return (attrs & kCellWide) != 0; }
  bool continuation() const { return (attrs & kCellContinuation) != 0; }
  bool operator==(const VtCell&) const = default;
};
static_assert(sizeof(VtCell) == 16);

// An erased cell: blank, with the background of `pen` (as xterm erases).
constexpr VtCell blank_cell(const VtPen& pen) { return VtCell{0, kDefaultColor, pen.bg, 0, 0}; }

// Longest cluster a cell keeps (as tmux keeps it); further marks are dropped.
inline constexpr std::size_t kMaxClusterBytes = 21;

class VtRow {
 public:
  VtCell fill{};                      // every cell past size(): a blank or one code point, never wide
  std::vector<std::string> clusters;  // texts of the cells whose `extra` is set
  bool wrapped = false;               // autowrap carried the row on to the next one

  // The cells kept: [0, size()); the rest of the row is `fill`.
  int size() const { return size_; }
  const VtCell* data() const { return cells_.data(); }
  VtCell* data() { return cells_.data(); }
  const VtCell& cell(int col) const { return col < size_ ? cells_[static_cast<std::size_t>(col)] : fill; }
  // The cell at `col`, kept from now on (the fill up to it too), to be written.
  VtCell& at(int col) {
    reserve_to(col + 1);
    used_ = std::max(used_, col + 1);
    return cells_[static_cast<std::size_t>(col)];
  }
  // Keeps the cells before `end` (those new to it are the fill).
  void reserve_to(int end) {
    if (end > size_) grow(end);
  }
  // Cells [from, to), which the caller then writes every one of; the cells
  // before `from` are kept (with the fill where they are new).
  VtCell* span(int from, int to) {
    used_ = std::max(used_, to);
    return cells_for(from, to);
  }

  // For a writer that fills a cleared row from its left: room for `cols`
  // cells at once, then each cell in turn (within that room).
  void reserve(int cols) { ensure_storage(cols); }
  void push_back(const VtCell& cell) {
    cells_[static_cast<std::size_t>(size_++)] = cell;
    used_ = size_;
  }
  void append(const VtCell* cells, int n) {
    std::copy_n(cells, n, cells_.begin() + size_);
    size_ += n;
    used_ = size_;
  }
  void append(const VtCell& cell, int n) {
    std::fill_n(cells_.begin() + size_, n, cell);
    size_ += n;
    used_ = size_;
  }

  // Every cell becomes `blank`; the row is unused again.
  void clear(VtCell blank) {
    size_ = 0;
    used_ = 0;
    clusters.clear();
    fill = blank;
    wrapped = false;
  }
  // Cells [from, to) become `blank` (`to` at or past the edge: the rest of
  // the row). Erasing leaves the columns used as they were, unless the
  // whole row goes.
  void erase(int from, int to, int cols, VtCell blank);
  // The columns in use, as tmux counts them: up to the last column written,
  // and to the edge after an insertion (or to the edge less the count after
  // a deletion). What a reflow carries over, and what makes a cleared
  // screen's row worth keeping in the history.
  int used(int cols) const { return std::min(used_, cols); }
  void set_used(int used) { used_ = used; }
  // The cell's text as UTF-8 (empty for a blank cell or a right half).
  void append_text(const VtCell& cell, std::string& out) const;
  // Gives the cell at `col` the cluster `text` (more than one code point).
  void set_cluster(int col, std::string_view text);
  // Blanks both halves of each wide cluster that [from, to) would cut in two.
  void split_wide_at(int from, int to, int cols, VtCell blank);
  // Shortens the row to `cols` cells; a wide cluster cut at the new edge is blanked.
  void truncate(int cols);

 private:
  void grow(int end);
  void ensure_storage(int end) {
    if (static_cast<std::size_t>(end) > cells_.size()) cells_.resize(static_cast<std::size_t>(end));
  }
  VtCell* cells_for(int from, int to);

  // Storage that only grows, so that clearing a row and writing it again
  // allocates nothing; [0, size_) is the row's.
  std::vector<VtCell> cells_;
  int size_ = 0;
  int used_ = 0;
};

class VtScrollback;

class VtGrid {
 public:
  VtGrid(int rows, int cols);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  VtRow& row(int r) { return rows_storage_[order_[static_cast<std::size_t>(r)]]; }
  const VtRow& row(int r) const { return rows_storage_[order_[static_cast<std::size_t>(r)]]; }

  // Scrolls rows [top, bottom] up by n: the top n leave (into `history` when
  // given), n rows of `blank` come in at the bottom.
  void scroll_up(int top, int bottom, int n, VtCell blank, VtScrollback* history);
  // Scrolls rows [top, bottom] down by n: rows of `blank` come in at the top.
  void scroll_down(int top, int bottom, int n, VtCell blank);
  void clear(VtCell blank);

  // Takes the rows in order (for a resize) and replaces them.
  std::vector<VtRow> take_rows();
  void set_rows(std::vector<VtRow> rows, int cols);

 private:
  int rows_;
  int cols_;
  std::vector<VtRow> rows_storage_;
  std::vector<std::uint32_t> order_;  // screen row -> its row in rows_storage_
};

}  // namespace mirelo::vt
