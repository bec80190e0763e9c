/*
 * Runs one frame through a backend. begin_frame fits both buffers to the backend's size and blanks
 * the current one. The caller draws into it, and end_frame diffs it against the previous frame,
 * sends the updates and cursor, and swaps the buffers on success. diff_buffers tracks per row the
 * cells a wide cluster covers.
 */
#include "tui/terminal.hpp"

#include <algorithm>

namespace mirelo::tui {

std::vector<CellUpdate> diff_buffers(const Buffer& previous, const Buffer& next, bool full) {
  std::vector<CellUpdate> updates;
  const Rect area = next.area();
  const bool comparable = previous.area() == area;
  const std::vector<Cell>& now = next.content();
  const std::vector<Cell>& before = previous.content();
  for (std::uint16_t row = 0; row < area.height; ++row) {
    std::uint16_t covered = 0;      // cells the current wide cluster still covers
    std::uint16_t invalidated = 0;  // cells a wide cluster of either frame covered
    for (std::uint16_t col = 0; col < area.width; ++col) {
      const std::size_t i = std::size_t{row} * area.width + col;
      const Cell& cell = now[i];
      const std::uint16_t width = Buffer::cell_width(cell);
      // Buffers of different sizes cannot be compared; width 1 then adds no invalidation.
      const std::uint16_t old_width = comparable ? Buffer::cell_width(before[i]) : 1;
      if (covered > 0) {
        --covered;
      } else {
        if (full || !comparable || cell != before[i] || invalidated > 0) {
          updates.push_back(CellUpdate{static_cast<std::uint16_t>(area.x + col),
                                       static_cast<std::uint16_t>(area.y + row), &cell});
        }
        // A width-2 cluster sets covered to 1, so its second cell is never listed.
        covered = static_cast<std::uint16_t>(width - 1);
      }
      // Keeps the longest pending span: an old width-2 cluster at column 4 gives 1, so column 5 is
      // resent.
      invalidated = static_cast<std::uint16_t>(std::max<int>(std::max({width, old_width, invalidated}) - 1, 0));
    }
  }
  return updates;
}

Terminal::~Terminal() { (void)backend_->show_cursor(); }

Status Terminal::begin_frame() {
  auto size = backend_->size();
  if (!size) return error_of(size);
  // sized_ forces the resize and clear on the first frame.
  if (!sized_ || *size != current_.area()) {
    current_.resize(*size);
    previous_.resize(*size);
    if (auto cleared = backend_->clear(); !cleared) return error_of(cleared);
    sized_ = true;
    full_redraw_ = true;
  }
  current_.reset();
  return {};
}

Status Terminal::end_frame(const std::optional<Position>& cursor) {
  const std::vector<CellUpdate> updates = diff_buffers(previous_, current_, full_redraw_);
  std::optional<Position> shown = cursor;
  // A cursor outside the frame is hidden instead.
  if (shown && !current_.area().contains(shown->x, shown->y)) shown.reset();
  Status drawn = backend_->draw(updates, current_);
  if (drawn) drawn = backend_->finish_frame(shown, current_);
  if (!drawn) {
    // The screen is in an unknown state: start over on the next frame.
    full_redraw_ = true;
    return drawn;
  }
  // previous_ now holds what was drawn; current_ is blanked by the next begin_frame.
  std::swap(previous_, current_);
  full_redraw_ = false;
  return {};
}

}  // namespace mirelo::tui
