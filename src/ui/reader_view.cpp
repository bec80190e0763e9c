/*
 * Draws the full message reader over the screen. It clears a box one cell inside the screen,
 * frames it with an accent border, and splits the inside into a two-row header, the scrolled body
 * and a two-row footer. The caller keeps the scroll and whether it counts from the bottom. This
 * code only clamps them to the body's line count and reports the shown range in the footer.
 */
#include "ui/reader_view.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "tui/clear.hpp"
#include "tui/frame.hpp"
#include "tui/layout.hpp"
#include "tui/paragraph.hpp"
#include "ui/message_lines.hpp"
#include "ui/screen.hpp"

namespace mirelo::ui {

namespace {

// The page hint needs more than this many columns; narrower footers get the short one.
constexpr std::uint16_t kLongHintMinWidth = 55;

}  // namespace

void draw_message_reader(tui::Frame& frame, std::uint16_t scroll, bool at_bottom, const app::ReadableItem& item,
                         const ThemePalette& palette) {
  const tui::Rect box = frame.area().inner(1, 1);
  frame.render(tui::Clear{}, box);
  frame.render(themed_block(" Message \u00b7 Esc back ", palette, 1), box);
  const tui::Rect inner = box.inner(1, 1);
  // One free column on either side; the body is as wide as the key handling
  // assumes when it counts the reader's lines (the screen's width − 6).
  const tui::Rect content = inner.inner(1, 0);
  const auto [header, body, footer] =
      tui::Layout::vertical({tui::Length(2), tui::Min(1), tui::Length(2)}).areas<3>(content);

  frame.render(tui::Paragraph(tui::Text(message_header_line(item, palette.muted, palette.accent, !item.is_private)))
                   .wrap(true),
               header);

  std::vector<tui::Line> lines = message_body_lines(item, palette, body.width);
  const std::size_t n = lines.size();
  // The largest top line is the overflow past the body height, capped at what a 16-bit scroll
  // holds. With at_bottom, the scroll counts up from the end: 50 lines in 20 rows give max_top 30,
  // and scroll 5 shows "26–45 / 50".
  const std::size_t max_top = std::min<std::size_t>(n > body.height ? n - body.height : 0, 65535);
  const std::size_t top = at_bottom ? (max_top > scroll ? max_top - scroll : 0) : std::min<std::size_t>(scroll, max_top);
  const std::size_t end = std::min(n, top + body.height);
  std::vector<tui::Line> shown(std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(top)),
                               std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(end)));
  frame.render(tui::Paragraph(tui::Text(std::move(shown))), body);

  std::string position = fmt::format("{}\u2013{} / {}", top + 1, end, n);
  // The position text gets a right cell sized from its string, and the hint takes whatever is
  // left.
  const auto [left, right] =
      tui::Layout::horizontal({tui::Min(1), tui::Length(tui::Rect::sat(static_cast<long>(position.size())))})
          .areas<2>(footer);
  // The comparison is >=, so exactly 55 columns already get the long hint.
  const char* hint = left.width >= kLongHintMinWidth ? "\u2191\u2193 scroll  PgUp/PgDn page  Home/End"
                                                     : "PgUp/PgDn  Home/End";
  frame.render(tui::Paragraph(tui::Text(tui::Line(tui::Span(hint, fg(palette.muted))))), left);
  frame.render(tui::Paragraph(tui::Text(tui::Line(tui::Span(std::move(position), fg(palette.muted)))))
                   .alignment(tui::Alignment::Right),
               right);
}

}  // namespace mirelo::ui
