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

#include "main/palette.hpp"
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

// Below this size only the notice asking for a larger window is drawn.
inline constexpr std::uint16_t kMinWidth = 45;
inline constexpr std::uint16_t kMinHeight = 18;

// Draws one whole frame. `terminal` is the running local terminal (or null);
// `terminal_focused` tells whether its pane has the keyboard.
void draw_screen(tui::Frame& frame, const app::App& app, const ThemePalette& palette,
                 const local_terminal::LocalTerminal* terminal, bool terminal_focused);

// The division of a frame area that both the drawing and the pane size use.
struct FrameLayout {
  tui::Rect content;  // inside the outer frame
  tui::Rect header;
  tui::Rect body;
  tui::Rect status;
  tui::Rect footer;
};
FrameLayout frame_layout(tui::Rect area, std::string_view status);

// Rows of the status line for `status` in a content area `content_width`
// wide: 0 for an empty status, else its wrapped lines clamped to 1..3.
std::uint16_t status_height(std::string_view status, std::uint16_t content_width);

// (chat area, terminal area) of the body: stacked 55/45 up to 105 columns,
// side by side 58/42 beyond.
std::pair<tui::Rect, tui::Rect> split_chat_terminal(tui::Rect body);

// The shell's cell area inside the terminal area.
tui::Rect terminal_cell_area(tui::Rect terminal_area);

// (rows, columns) of the terminal pane's cell area for a screen of
// width × height with this status text; each at least 1.
std::pair<std::uint16_t, std::uint16_t> terminal_pane_size(std::string_view status,
                                                           std::uint16_t width,
                                                           std::uint16_t height);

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
