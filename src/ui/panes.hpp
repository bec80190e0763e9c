#pragma once

// The panes inside the chat area that `draw_screen` calls: the conversation
// list, and the chat pane (title and messages) above the composer.

#include <cstdint>

#include "main/palette.hpp"
#include "tui/rect.hpp"

namespace mirelo::tui {
class Frame;
}
namespace mirelo::app {
struct App;
}

namespace mirelo::ui {

// Draws the conversation list into `area`: beside the chat pane with its
// right border (`side_pane`), or alone over the whole chat area without one.
void draw_conversations_pane(tui::Frame& frame, const app::App& app, tui::Rect area,
                             const ThemePalette& palette, bool side_pane);

// Where the chat pane put the rows that `draw_screen` joins to the frame.
struct ChatPaneLayout {
  std::uint16_t title_rule_y = 0;  // the last row of the title area
  tui::Rect composer;              // the composer area below the messages
};

// Draws the chat pane's title and messages into `area` and gives the title
// rule row and the composer area (drawn next by `draw_composer`).
ChatPaneLayout draw_chat_pane(tui::Frame& frame, const app::App& app, tui::Rect area,
                              const ThemePalette& palette, bool terminal_focused);

}  // namespace mirelo::ui
