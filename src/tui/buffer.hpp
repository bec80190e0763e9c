#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tui/cell.hpp"
#include "tui/rect.hpp"
#include "tui/text.hpp"

namespace mirelo::tui {

struct Position {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  bool operator==(const Position&) const = default;
};

// A rectangle of cells in screen coordinates. Writes outside the area are
// ignored; a wide cluster takes its cell and the next one (which is reset to
// a space), and one that does not fit at the end of the row is not drawn.
// A cell's width is the one its writer gave, else the toolkit's measure of
// its cluster (tui/grapheme).
class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(Rect area);
  Buffer(Rect area, const Cell& fill);

  const Rect& area() const { return area_; }
  const std::vector<Cell>& content() const { return cells_; }

  // The cell at (x, y). Outside the area a scratch cell is returned: writes to
  // it are lost and it reads as a blank cell.
  Cell& cell(std::uint16_t x, std::uint16_t y);
  const Cell& cell(std::uint16_t x, std::uint16_t y) const;
  bool contains(std::uint16_t x, std::uint16_t y) const { return area_.contains(x, y); }

  // Writes `text` from (x, y) to the right edge of the area, one cluster per
  // cell; returns the position after the last cluster written.
  Position set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style = {});
  // As set_string, but at most `max_width` columns; returns the x after the text.
  std::uint16_t set_stringn(std::uint16_t x, std::uint16_t y, std::string_view text, std::size_t max_width,
                            const Style& style = {});
  // A span in its own style; a line with each span's style laid over the
  // line's. Both return the x after the text.
  std::uint16_t set_span(std::uint16_t x, std::uint16_t y, const Span& span, std::size_t max_width);
  std::uint16_t set_line(std::uint16_t x, std::uint16_t y, const Line& line, std::size_t max_width);

  // Puts one cluster of `width` columns at (x, y) with `style` laid over the
  // cell; the cells it covers become blank. The caller has checked that it
  // fits in the row.
  void set_cluster(std::uint16_t x, std::uint16_t y, std::string_view cluster, std::uint16_t width,
                   const Style& style);
  // Puts `text` whole at (x, y), `width` columns wide (1 or 2) as its writer
  // counts it, as set_cluster puts a cluster; returns the cell for its
  // colours and modifiers (null outside the area).
  Cell* set_sized_text(std::uint16_t x, std::uint16_t y, std::string_view text, std::uint8_t width);

  // Lays `style` over every cell of `area` (clipped to the buffer).
  void set_style(Rect area, const Style& style);
  // Every cell blank (a space in the default colours).
  void reset();
  // Takes a new area; every cell blank.
  void resize(Rect area);

  // The row's text as it shows: each cluster once (the cell a wide cluster
  // covers is skipped), trailing spaces kept.
  std::string row_text(std::uint16_t y) const;
  // Every row's text, top to bottom.
  std::vector<std::string> lines() const;

  // Columns a cell's symbol takes on screen (at least 1): the width its
  // writer gave, else the toolkit's measure.
  static std::uint16_t cell_width(const Cell& cell);

  bool operator==(const Buffer& other) const { return area_ == other.area_ && cells_ == other.cells_; }

 private:
  std::size_t index(std::uint16_t x, std::uint16_t y) const;
  // The cell at (x, y) made ready for a cluster `width` columns wide: a wide
  // cluster it cuts on its left becomes a space, the cells it covers blanks.
  // Null outside the area.
  Cell* place(std::uint16_t x, std::uint16_t y, std::uint16_t width);

  Rect area_;
  std::vector<Cell> cells_;
  Cell scratch_;
};

}  // namespace mirelo::tui
