#pragma once

// The local terminal's pane inside the chat window: its border, label, the
// shell's cells and status row, and the key-hint bar shown while it has the
// keyboard.

#include <cstdint>
#include <string>

#include "presentation/palette.hpp"
#include "tui/rect.hpp"
#include "tui/text.hpp"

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

// The key hints of the focused pane for a footer row `width` columns wide;
// `ended` when the shell no longer runs.
tui::Line terminal_hint_bar(std::uint16_t width, bool ended, const ThemePalette& palette);

// The pane's status text: the shell's end, a thread error, or its state.
std::string terminal_state_text(const local_terminal::LocalTerminal& terminal);

}  // namespace mirelo::ui
