/*
 * Applies each frame's updates to its own buffer and counts frames and the cells each frame wrote.
 */
#include "tui/test_backend.hpp"

namespace mirelo::tui {

void TestBackend::resize(std::uint16_t width, std::uint16_t height) { buffer_.resize(Rect{0, 0, width, height}); }

Status TestBackend::clear() {
  buffer_.reset();
  return {};
}

Status TestBackend::draw(std::span<const CellUpdate> updates, const Buffer& /*frame*/) {
  for (const CellUpdate& u : updates) {
    buffer_.cell(u.x, u.y) = *u.cell;
    ++cells_this_frame_;
  }
  return {};
}

Status TestBackend::finish_frame(std::optional<Position> cursor, const Buffer& /*frame*/) {
  cursor_ = cursor;
  ++frames_;
  // The running count moves here and restarts at zero for the next frame.
  last_frame_cells_ = cells_this_frame_;
  cells_this_frame_ = 0;
  return {};
}

}  // namespace mirelo::tui
