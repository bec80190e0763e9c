#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "base/error.hpp"
#include "tui/buffer.hpp"
#include "tui/cell.hpp"
#include "tui/rect.hpp"

namespace mirelo::tui {

// One cell to write at (x, y).
struct CellUpdate {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  const Cell* cell = nullptr;
};

// Where frames go: the user's terminal or an off-screen buffer. `Terminal`
// hands a backend the changed cells of each frame in row-major order, then
// ends the frame with the cursor's position (none = hidden). Both calls also
// get the whole frame, whose unchanged cells a backend may write again where
// that is cheaper than moving over them.
class Backend {
 public:
  virtual ~Backend() = default;
  // The size in cells, as a rectangle at the origin.
  virtual Result<Rect> size() = 0;
  // Blanks the whole screen (default colours, no modifiers).
  virtual Status clear() = 0;
  virtual Status draw(std::span<const CellUpdate> updates, const Buffer& frame) = 0;
  // Ends a frame: style reset, cursor shown at `cursor` or hidden, output written.
  virtual Status finish_frame(std::optional<Position> cursor, const Buffer& frame) = 0;
  // Shows the cursor again (when the terminal is given back).
  virtual Status show_cursor() = 0;
};

}  // namespace mirelo::tui
