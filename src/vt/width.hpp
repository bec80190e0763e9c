#pragma once

// The columns one code point takes on the pane's screen: the C library's
// wcwidth in a UTF-8 locale, code point by code point, as the programs that
// write to the pane count and as tmux places them. -1 marks a code point that
// is not printable there (unassigned in the C library's tables, a control, a
// surrogate); 0 a mark or other zero-width character, joined to the cell
// before it; 1 or 2 otherwise. The chat's own text keeps its own width rule
// (tui/grapheme).

namespace mirelo::vt {

int code_point_width(char32_t c);

}  // namespace mirelo::vt
