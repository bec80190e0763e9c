#pragma once

// The panes inside the chat area that `draw_screen` calls: the conversation
// list, and the chat pane (title and messages) above the composer.

#include <cstdint>
#include <optional>
#include <vector>

#include "presentation/palette.hpp"
#include "tui/rect.hpp"
#include "tui/text.hpp"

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

// What a line of the message list is, for the window's rules.
enum class LineRole : std::uint8_t {
  Separator,  // the blank line before each message and after the last
  BoxTop,     // the top edge of a private answer's box
  Header,     // a message's first header line, pinned while it is scrolled into
  Body,       // any other line of a message: the header's wrapped rest, text, extras
  BoxBottom,  // the bottom edge of a private answer's box
  Notice,     // "PgUp for earlier messages", or a notice in place of the list
};

// What the chat pane shows in its messages rectangle of `width` × `height`
// cells: the lines from its first row down with the role of each, and,
// while scrolled into the middle of a message, that message's first header
// line pinned above them.
struct MessageWindow {
  std::vector<tui::Line> lines;
  std::vector<LineRole> roles;  // one per line
  std::optional<tui::Line> sticky;
};

// The visible part of the selected conversation's message list, or the
// notice that stands in its place. Only the messages near the window are
// laid out, so its cost follows the window, not the history.
MessageWindow chat_message_window(const app::App& app, const ThemePalette& palette, std::uint16_t width,
                                  std::uint16_t height);

}  // namespace mirelo::ui
