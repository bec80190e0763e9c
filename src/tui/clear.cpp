/*
 * Resets each cell of the area, clipped to the buffer, to a blank cell with default colours and no
 * modifiers.
 */
#include "tui/clear.hpp"

namespace mirelo::tui {

void Clear::render(Rect area, Buffer& buffer) const {
  const Rect r = buffer.area().intersection(area);
  for (std::uint16_t y = r.y; y < r.bottom(); ++y) {
    for (std::uint16_t x = r.x; x < r.right(); ++x) buffer.cell(x, y).reset();
  }
}

}  // namespace mirelo::tui
