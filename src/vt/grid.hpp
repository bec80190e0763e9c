#pragma once

// The cells of the pane's VT100 screen: a packed 16-byte cell, a row of them
// (with the few clusters of more than one code point kept beside the cells),
// and the grid, a ring of rows: scrolling the whole screen moves the ring's
// start instead of copying cells, and a partial scroll swaps whole rows.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirelo::vt {

// A colour packed in 32 bits: 0 is the default, else a tag in the top byte
// (1 indexed, 2 RGB) and the value below it.
using VtColor = std::uint32_t;
inline constexpr VtColor kDefaultColor = 0;
constexpr VtColor indexed_color(std::uint8_t index) { return 0x0100'0000u | index; }
constexpr VtColor rgb_color(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return 0x0200'0000u | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}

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
};
static_assert(sizeof(VtCell) == 16);

// An erased cell: blank, with the background of `pen` (as xterm erases).
constexpr VtCell blank_cell(const VtPen& pen) { return VtCell{0, kDefaultColor, pen.bg, 0, 0}; }

// Longest cluster a cell keeps; further combining marks are dropped.
inline constexpr std::size_t kMaxClusterBytes = 32;

struct VtRow {
  std::vector<VtCell> cells;
  std::vector<std::string> clusters;  // texts of the cells whose `extra` is set

  void clear(const VtCell& blank);
  // The cell's text as UTF-8 (empty for a blank cell or a right half).
  void append_text(const VtCell& cell, std::string& out) const;
  // Gives the cell at `col` the cluster `text` (more than one code point).
  void set_cluster(int col, std::string_view text);
  // Blanks both halves of each wide cluster that [from, to) would cut in two.
  void split_wide_at(int from, int to, const VtCell& blank);
  // Changes the length to `cols`; a wide cluster cut at the new edge is blanked.
  void resize(int cols, const VtCell& blank);
};

class VtScrollback;

class VtGrid {
 public:
  VtGrid(int rows, int cols);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  VtRow& row(int r) { return ring_[physical(r)]; }
  const VtRow& row(int r) const { return ring_[physical(r)]; }

  // Scrolls rows [top, bottom] up by n: the top n leave (into `history` when
  // given and `top` is the first row), n blank rows come in at the bottom.
  void scroll_up(int top, int bottom, int n, const VtCell& blank, VtScrollback* history);
  // Scrolls rows [top, bottom] down by n: blank rows come in at the top.
  void scroll_down(int top, int bottom, int n, const VtCell& blank);
  void clear(const VtCell& blank);

  // Takes the rows in order (for a resize) and replaces them.
  std::vector<VtRow> take_rows();
  void set_rows(std::vector<VtRow> rows, int cols);

 private:
  std::size_t physical(int r) const {
    std::size_t i = head_ + static_cast<std::size_t>(r);
    return i >= ring_.size() ? i - ring_.size() : i;
  }

  int rows_;
  int cols_;
  std::vector<VtRow> ring_;
  std::size_t head_ = 0;  // the ring index of the top row
};

// UTF-8 of one code point.
void append_code_point(std::string& out, char32_t c);

}  // namespace mirelo::vt
