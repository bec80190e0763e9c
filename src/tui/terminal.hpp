#pragma once

#include <optional>
#include <utility>

#include "base/error.hpp"
#include "tui/backend.hpp"
#include "tui/buffer.hpp"
#include "tui/frame.hpp"

namespace mirelo::tui {

// Draws frames through a backend with a double buffer: each frame is drawn
// into a blank buffer, compared with the previous one, and only the changed
// cells (and those a previous wide cluster covered) are handed to the
// backend. When the backend's size changes the screen is cleared and the
// next frame redrawn in full. Dropping the terminal shows the cursor again.
class Terminal {
 public:
  explicit Terminal(Backend& backend) : backend_(&backend) {}
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal();

  // Fits the buffers to the backend's size, calls `draw(frame)` and flushes.
  template <class F>
  Status draw(F&& draw) {
    auto fitted = begin_frame();
    if (!fitted) return error_of(fitted);
    Frame frame(current_);
    std::forward<F>(draw)(frame);
    return end_frame(frame.cursor());
  }

  // The next frame writes every cell (after the screen was disturbed).
  void force_full_redraw() { full_redraw_ = true; }
  Backend& backend() { return *backend_; }
  // The last frame drawn.
  const Buffer& last_buffer() const { return previous_; }

 private:
  Status begin_frame();
  Status end_frame(const std::optional<Position>& cursor);

  Backend* backend_;
  Buffer current_;
  Buffer previous_;
  bool full_redraw_ = true;
  bool sized_ = false;
};

// The changed cells between two frames of the same area, in row-major order:
// a cell whose content differs, and a cell that a wide cluster of the
// previous frame covered. The cell a wide cluster covers in `next` is never
// listed. With `full` every cell is listed (except covered ones).
std::vector<CellUpdate> diff_buffers(const Buffer& previous, const Buffer& next, bool full);

}  // namespace mirelo::tui
