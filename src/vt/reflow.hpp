#pragma once

// Reflow of the main screen's lines for a new width, as tmux does it: the
// rows that autowrap cut are joined into their line again and cut at the new
// width, and the cursor keeps its place in the text (past the end of its row's
// text it goes to the end of its line).

#include <cstddef>
#include <vector>

#include "vt/grid.hpp"

namespace mirelo::vt {

struct Reflowed {
  std::vector<VtRow> lines;
  std::size_t cursor_line = 0;
  int cursor_col = 0;  // up to the new width (a pending wrap)
};

// `lines` are the history's lines, oldest first, then the screen's rows, all
// `old_cols` wide; the cursor is at (`cursor_line`, `cursor_col`).
Reflowed reflow(std::vector<VtRow> lines, int old_cols, int new_cols, std::size_t cursor_line, int cursor_col);

}  // namespace mirelo::vt
