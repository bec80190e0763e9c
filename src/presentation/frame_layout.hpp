#pragma once

// The geometry of the chat frame, shared by the drawing and by the sizing of
// the local terminal's pseudo-terminal: the size floor, the division of the
// frame into header, body, status line and footer, and the split of the body
// between the chat and the terminal pane. One function serves both, so the
// shell's screen always has exactly the size the pane draws.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "tui/rect.hpp"

namespace mirelo::presentation {

// Below this size only the notice asking for a larger window is drawn.
inline constexpr std::uint16_t kMinWidth = 45;
inline constexpr std::uint16_t kMinHeight = 18;

// Whether a screen of this size is below the floor.
constexpr bool below_size_floor(std::uint16_t width, std::uint16_t height) {
  return width < kMinWidth || height < kMinHeight;
}

// The division of a frame area that both the drawing and the pane size use.
struct FrameLayout {
  tui::Rect content;  // inside the outer frame
  tui::Rect header;
  tui::Rect body;
  tui::Rect status;
  tui::Rect footer;
};
FrameLayout frame_layout(tui::Rect area, std::string_view status);

// Rows of the header and of the footer: 3 from 28 rows up, else 2.
std::uint16_t bar_height(std::uint16_t screen_height);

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

// The chat pane inside the chat area: title, messages and composer.
// Side margin: 2 columns from a pane 45 columns wide, else 1.
inline constexpr std::uint16_t kChatWideMarginMinWidth = 45;
std::uint16_t chat_pane_margin(std::uint16_t pane_width);
// The title area: from 7 rows the title has its rule below it, from 10 rows
// a blank row above it too (3 rows); below 7 rows the title alone.
inline constexpr std::uint16_t kChatTitleRuleMinHeight = 7;
inline constexpr std::uint16_t kChatTitleGapMinHeight = 10;
std::uint16_t chat_title_height(std::uint16_t pane_height);
// A messages area from 10 rows keeps a blank row above and below the list.
inline constexpr std::uint16_t kMessagesInsetMinHeight = 10;

// The message window: a message's text is cut to 8 lines in the list; own
// messages stand 2 columns in (their bar), private answers 4 (their box); a
// selected message that fits ends one row above the window's bottom; a
// header is pinned over a message scrolled into its middle only when the
// window has a row to spare beside it.
inline constexpr std::size_t kMessageBodyLines = 8;
inline constexpr std::uint16_t kOwnMessageIndent = 2;
inline constexpr std::uint16_t kPrivateAnswerIndent = 4;
inline constexpr std::size_t kSelectedMessageBottomGap = 1;
inline constexpr std::size_t kPinnedHeaderMinHeight = 2;

}  // namespace mirelo::presentation
