/*
 * Computes the chat frame's geometry from a screen rectangle. frame_layout insets the area and
 * stacks header, body, status line and footer. split_chat_terminal divides the body into chat and
 * terminal areas, and terminal_cell_area takes the shell's cells out of the terminal area.
 * terminal_pane_size chains these three on a rectangle at the origin, so the pseudo-terminal is
 * sized from the same arithmetic. Every function here is pure and shares no state.
 */
#include "presentation/frame_layout.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "tui/layout.hpp"
#include "tui/paragraph.hpp"

namespace mirelo::presentation {

namespace {

using tui::Rect;

// Wider bodies put the terminal beside the chat instead of below it.
constexpr std::uint16_t kStackedMaxBodyWidth = 105;

// Subtractions are done in long and passed here, so a negative result reaches Rect::sat instead of
// wrapping in unsigned arithmetic.
std::uint16_t u16(long v) { return Rect::sat(v); }

}  // namespace

std::uint16_t bar_height(std::uint16_t screen_height) { return screen_height >= 28 ? 3 : 2; }

std::uint16_t status_height(std::string_view status, std::uint16_t content_width) {
  if (status.empty()) return 0;
  // Wrapping uses the content width less 4 columns: content 80 wide wraps at 76, and a status that
  // wraps to 5 lines is clamped to 3 rows.
  std::size_t lines = tui::Paragraph(tui::Text(strip_control_chars(status)))
                          .wrap(true)
                          .line_count(u16(long{content_width} - 4));
  return static_cast<std::uint16_t>(std::clamp<std::size_t>(lines, 1, 3));
}

FrameLayout frame_layout(Rect area, std::string_view status) {
  FrameLayout layout;
  layout.content = area.inner(2, 2);
  std::uint16_t s = status_height(status, layout.content.width);
  std::uint16_t b = bar_height(area.height);
  // Min(3) gives the body whatever rows remain after the fixed lengths. On a 30-row screen each
  // bar is 3 rows, so a one-line status leaves the body the content height less 7.
  auto parts = tui::Layout::vertical({tui::Length(b), tui::Min(3), tui::Length(s), tui::Length(b)})
                   .areas<4>(layout.content);
  layout.header = parts[0];
  layout.body = parts[1];
  layout.status = parts[2];
  layout.footer = parts[3];
  return layout;
}

std::pair<Rect, Rect> split_chat_terminal(Rect body) {
  // At exactly 105 columns the body still stacks; from 106 the panes sit side by side.
  if (body.width <= kStackedMaxBodyWidth) {
    auto [chat, terminal] =
        tui::Layout::vertical({tui::Percentage(55), tui::Percentage(45)}).areas<2>(body);
    return {chat, terminal};
  }
  auto [chat, terminal] =
      tui::Layout::horizontal({tui::Percentage(58), tui::Percentage(42)}).areas<2>(body);
  return {chat, terminal};
}

Rect terminal_cell_area(Rect t) {
  // From 10 rows the cells leave 3 rows above and 2 below, else 1 and 1, with 2 columns on each
  // side. A 12×40 area at (0,0) gives cells at (2,3), 36 wide and 7 high.
  bool tall = t.height >= 10;
  return Rect{u16(t.x + 2), u16(t.y + (tall ? 3 : 1)), u16(long{t.width} - 4),
              u16(long{t.height} - (tall ? 5 : 2))};
}

std::pair<std::uint16_t, std::uint16_t> terminal_pane_size(std::string_view status,
                                                           std::uint16_t width,
                                                           std::uint16_t height) {
  FrameLayout layout = frame_layout(Rect{0, 0, width, height}, status);
  Rect cells = terminal_cell_area(split_chat_terminal(layout.body).second);
  // Each dimension is raised to at least 1, so the pseudo-terminal never gets zero rows or
  // columns, even on screens below the size floor.
  return {std::max<std::uint16_t>(cells.height, 1), std::max<std::uint16_t>(cells.width, 1)};
}

std::uint16_t chat_pane_margin(std::uint16_t pane_width) { return pane_width >= kChatWideMarginMinWidth ? 2 : 1; }

std::uint16_t chat_title_height(std::uint16_t pane_height) {
  if (pane_height >= kChatTitleGapMinHeight) return 3;
  return pane_height >= kChatTitleRuleMinHeight ? 2 : 1;
}

}  // namespace mirelo::presentation
