#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tui/backend.hpp"

namespace mirelo::tui {

// The user's terminal: changed cells written as escape sequences. The cursor
// moves only where the next cell is not contiguous with the last one written,
// SGR changes only when the style differs from the pen the terminal has (24-bit
// colours as 38;2;r;g;b and 48;2;r;g;b, indexed as 38;5;n, the default as
// 39/49); the pen is kept from one frame to the next. At the end of a frame the
// cursor moves to the frame's position and is shown, or is hidden, each only
// when that differs from what the terminal shows, so one changed cell next to
// the cursor costs the cell alone. From a known position the cursor moves by
// the shortest sequence (relative along a row or a column, or absolute), or
// over up to three cells by writing them again where the pen already draws
// them. A
// cell whose width the terminal may count otherwise (a cluster of several
// code points, or a width given by the cell's writer that the toolkit's own
// measure does not confirm) is written whole over blanked cells, and the
// cursor is placed anew after it. The first frame after a clear is drawn with
// the cursor hidden. Giving the terminal back resets the pen and shows the
// cursor. A frame's output goes out in one write.
class TerminalBackend final : public Backend {
 public:
  using Writer = std::function<Status(std::string_view)>;
  using SizeQuery = std::function<Result<Rect>()>;

  // Over a terminal file descriptor (standard output by default).
  explicit TerminalBackend(int fd = 1);
  // Over any byte sink and size source (tests and benchmarks).
  TerminalBackend(Writer writer, SizeQuery size);

  Result<Rect> size() override;
  Status clear() override;
  Status draw(std::span<const CellUpdate> updates, const Buffer& frame) override;
  Status finish_frame(std::optional<Position> cursor, const Buffer& frame) override;
  Status show_cursor() override;

  // Bytes handed to the writer so far.
  std::uint64_t bytes_written() const { return bytes_written_; }

 private:
  // Moves the terminal's cursor to (x, y) with the fewest bytes, unless it is
  // known to stand there.
  void move_cursor(std::uint16_t x, std::uint16_t y, const Buffer& frame);
  // Writes the frame's cells from the known cursor position up to (x, y) on
  // its row, when that is shorter than a move and needs no style change.
  bool write_gap(std::uint16_t x, std::uint16_t y, const Buffer& frame);
  void write_style(const Cell& cell);
  void set_default_pen();
  // Writes a style reset unless the pen is known to be the default.
  void reset_pen();
  Status emit();

  Writer writer_;
  SizeQuery size_query_;
  std::string out_;
  std::uint64_t bytes_written_ = 0;
  // What the terminal currently shows; unknown at start.
  std::optional<Position> terminal_cursor_;
  Color fg_;
  Color bg_;
  Modifiers modifiers_ = kNoModifier;
  // False after a failed write: the next cells start from a style reset.
  bool pen_known_ = true;
  std::optional<bool> cursor_visible_;
  bool cleared_ = false;
  std::uint16_t width_ = 0;
};

}  // namespace mirelo::tui
