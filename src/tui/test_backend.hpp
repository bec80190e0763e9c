#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tui/backend.hpp"
#include "tui/buffer.hpp"

namespace mirelo::tui {

// An off-screen terminal of a fixed size: frames land in a buffer that the
// snapshot and the tests read.
class TestBackend final : public Backend {
 public:
  TestBackend(std::uint16_t width, std::uint16_t height) : buffer_(Rect{0, 0, width, height}) {}

  // A new size, taken by the next frame (which then redraws everything).
  void resize(std::uint16_t width, std::uint16_t height);

  const Buffer& buffer() const { return buffer_; }
  const Cell& cell(std::uint16_t x, std::uint16_t y) const { return buffer_.cell(x, y); }
  std::string row_text(std::uint16_t y) const { return buffer_.row_text(y); }
  std::vector<std::string> lines() const { return buffer_.lines(); }
  // The cursor of the last frame (none = hidden).
  const std::optional<Position>& cursor() const { return cursor_; }
  // How many frames ended, and how many cells the last one wrote.
  std::size_t frames() const { return frames_; }
  std::size_t last_frame_cells() const { return last_frame_cells_; }

  Result<Rect> size() override { return buffer_.area(); }
  Status clear() override;
  Status draw(std::span<const CellUpdate> updates, const Buffer& frame) override;
  Status finish_frame(std::optional<Position> cursor, const Buffer& frame) override;
  Status show_cursor() override { return {}; }

 private:
  Buffer buffer_;
  std::optional<Position> cursor_;
  std::size_t frames_ = 0;
  std::size_t cells_this_frame_ = 0;
  std::size_t last_frame_cells_ = 0;
};

}  // namespace mirelo::tui
