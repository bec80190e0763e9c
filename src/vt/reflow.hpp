#pragma once

// Reflow of the main screen's lines for a new width, as tmux does it: the
// rows that autowrap cut are joined into their line again and cut at the new
// width, and the cursor keeps its place in the text (past the end of its row's
// text it goes to the end of its line). The lines stream through one row at
// a time: a history line is decoded into one scratch row, and the new rows
// are written into rows that are used again, so the work grows with the
// cells, not with allocations.

#include <vector>

#include "vt/grid.hpp"
#include "vt/scrollback.hpp"

namespace mirelo::vt {

struct Reflowed {
  VtScrollback history;     // every line that does not stay on the screen
  std::vector<VtRow> rows;  // the screen's rows
  int cursor_row = 0;
  int cursor_col = 0;  // up to the new width (a pending wrap)
};

// `history`'s lines, oldest first, then the screen's rows `screen`, all
// `old_cols` wide, cut anew at `new_cols`: the newest `screen.size()` rows
// (with blank ones below when there are fewer) become the screen, the rest
// the new history, every one of them (past its capacity if need be).
// `history` is used up: its lines' buffers go on to hold the new ones. The
// cursor is at (`cursor_row`, `cursor_col`) of the screen; when its line goes
// into the history, it goes to the top left.
Reflowed reflow(VtScrollback& history, std::vector<VtRow> screen, int old_cols, int new_cols, int cursor_row,
                int cursor_col);

}  // namespace mirelo::vt
