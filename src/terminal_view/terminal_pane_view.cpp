#include "terminal_view/terminal_pane_view.hpp"

namespace mirelo::ui {

// Placeholder until the local terminal's pane is drawn.
void draw_terminal_pane(tui::Frame&, tui::Rect, const local_terminal::LocalTerminal&,
                        const ThemePalette&, bool) {}

void draw_terminal_hint_bar(tui::Frame&, tui::Rect, const local_terminal::LocalTerminal&,
                            const ThemePalette&) {}

}  // namespace mirelo::ui
