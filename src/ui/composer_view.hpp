#pragma once

// The composer at the bottom of the chat pane: its height (which the chat
// pane's layout uses) and its drawing.

#include <cstdint>

#include "presentation/palette.hpp"
#include "tui/rect.hpp"

namespace mirelo::tui {
class Frame;
}
namespace mirelo::app {
struct App;
}

namespace mirelo::ui {

// Rows of the composer area in the chat pane rectangle `pane` whose title
// takes `title_height` rows.
std::uint16_t composer_height(const app::App& app, tui::Rect pane, std::uint16_t title_height);

// Draws the composer into `area`, the last rows of the chat pane `pane`.
void draw_composer(tui::Frame& frame, const app::App& app, tui::Rect area, tui::Rect pane,
                   const ThemePalette& palette, bool terminal_focused);

}  // namespace mirelo::ui
