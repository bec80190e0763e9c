#pragma once

#include <optional>

#include "tui/buffer.hpp"
#include "tui/rect.hpp"

namespace mirelo::tui {

// One frame being drawn: the buffer, its area and the cursor position. With
// no cursor position set the cursor is hidden; setting it again replaces it.
class Frame {
 public:
  explicit Frame(Buffer& buffer) : buffer_(&buffer) {}

  Rect area() const { return buffer_->area(); }
  Buffer& buffer() { return *buffer_; }
  const Buffer& buffer() const { return *buffer_; }

  // Draws any widget with `render(Rect, Buffer&) const` into `area`.
  template <class Widget>
  void render(const Widget& widget, Rect area) {
    widget.render(area, *buffer_);
  }

  void set_cursor(std::uint16_t x, std::uint16_t y) { cursor_ = Position{x, y}; }
  void set_cursor(Position p) { cursor_ = p; }
  void hide_cursor() { cursor_.reset(); }
  const std::optional<Position>& cursor() const { return cursor_; }

 private:
  Buffer* buffer_;
  std::optional<Position> cursor_;
};

}  // namespace mirelo::tui
