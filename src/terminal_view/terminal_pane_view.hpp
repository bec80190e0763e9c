#pragma once

// The local terminal's pane inside the chat window: its border, label, the
// shell's cells and status row, and the key-hint bar shown while it has the
// keyboard.

#include "main/palette.hpp"
#include "tui/rect.hpp"

namespace mirelo::tui {
class Frame;
}
namespace mirelo::local_terminal {
class LocalTerminal;
}

namespace mirelo::ui {

// Draws the pane into the terminal area `area`.
void draw_terminal_pane(tui::Frame& frame, tui::Rect area,
                        const local_terminal::LocalTerminal& terminal,
                        const ThemePalette& palette, bool focused);

// Clears the footer's hint row `row` and draws the terminal's key hints there
// (only while the pane has the keyboard).
void draw_terminal_hint_bar(tui::Frame& frame, tui::Rect row,
                            const local_terminal::LocalTerminal& terminal,
                            const ThemePalette& palette);

}  // namespace mirelo::ui
