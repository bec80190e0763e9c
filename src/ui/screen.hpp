#pragma once

// The frame of the chat interface: the size floor, the outer frame, the
// header, body, status line and footer, the division of the body between the
// conversations, the chat and the terminal, and the junctions where rules
// meet borders. The panes inside are drawn by their own files, called here
// in a fixed order. Drawing changes nothing but the frame's cells and cursor.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "presentation/frame_layout.hpp"
#include "presentation/palette.hpp"
#include "tui/block.hpp"
#include "tui/list.hpp"
#include "tui/rect.hpp"
#include "tui/text.hpp"

namespace mirelo::tui {
class Frame;
}
namespace mirelo::app {
struct App;
}
namespace mirelo::local_terminal {
class LocalTerminal;
}

namespace mirelo::ui {

using presentation::kMinHeight;
using presentation::kMinWidth;

// A style with only this foreground colour.
inline tui::Style fg(tui::Color c) { return tui::Style().fg_color(c); }

// Draws one whole frame. `terminal` is the running local terminal (or null);
// `terminal_focused` tells whether its pane has the keyboard.
void draw_screen(tui::Frame& frame, const app::App& app, const ThemePalette& palette,
                 const local_terminal::LocalTerminal* terminal, bool terminal_focused);

// A rounded block filled foreground on panel; border role 0 draws the border
// in `border`, role 1 in `accent`. The title is an unstyled line on the top.
tui::Block themed_block(std::string title, const ThemePalette& palette, int border_role);

// "# " before the title cleaned of control characters, leading "#" and
// surrounding white space.
std::string heading_text(std::string_view text);

// One key hint: "[{key}] " in the key colour, bold, then "{label}  ".
std::vector<tui::Span> key_hint_spans(std::string_view key, std::string_view label,
                                      tui::Color label_color, tui::Color key_color);

struct KeyHint {
  std::string_view key;
  std::string_view label;
};

// Every hint in order: the key in `accent`, the label in `muted`.
std::vector<tui::Span> hint_spans(std::span<const KeyHint> hints, const ThemePalette& palette);

// The list with the overlays' highlight marker "› ".
tui::List list_with_marker(tui::List list);

}  // namespace mirelo::ui
