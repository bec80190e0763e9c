#pragma once

// The VT100 screen of a pane shell: libvterm keeps the grids (main and
// alternate), the cursor and the modes; our pre-scanner in front of it takes
// the OSC strings and the terminal queries to the shell-integration tracker;
// and the scrollback ring of up to 4000 lines is ours.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "local_terminal/escape_scanner.hpp"
#include "local_terminal/shell_integration.hpp"
#include "tui/style.hpp"

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace mirelo::local_terminal {

inline constexpr std::size_t kScrollbackLines = 4000;

// One cell of the visible view.
struct ScreenCell {
  std::string text;  // one character cluster; empty for a blank cell
  tui::Color fg;     // Default, Indexed or Rgb as the shell set it
  tui::Color bg;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool inverse = false;
  bool wide_continuation = false;  // the right half of a wide character
  std::uint8_t width = 1;          // columns the character takes (2 for a wide one)
};

class TerminalScreen {
 public:
  TerminalScreen(std::uint16_t rows, std::uint16_t cols, ShellIntegrationTracker tracker);
  ~TerminalScreen();
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  // Feeds bytes the shell wrote.
  void process(std::string_view bytes);

  std::uint16_t rows() const { return rows_; }
  std::uint16_t cols() const { return cols_; }
  // Resizes both grids.
  void set_size(std::uint16_t rows, std::uint16_t cols);

  bool alternate_screen() const { return alternate_; }
  bool cursor_hidden() const { return !cursor_visible_; }
  // The active grid's cursor (row, column), from 0.
  std::pair<int, int> cursor_position() const;
  // DECCKM and bracketed paste, as the shell last set them.
  bool application_cursor() const;
  bool bracketed_paste() const;

  // The scrollback view of the active grid: 0 shows the live screen.
  std::size_t scrollback() const;
  std::size_t scrollback_available() const;
  void set_scrollback(std::size_t offset);

  // The cell at (row, col) of the view for the current scrollback offset.
  ScreenCell cell(int row, int col) const;

  ShellIntegrationTracker& hooks() { return tracker_; }
  const ShellIntegrationTracker& hooks() const { return tracker_; }

 private:
  class Bridge;
  struct Line;

  std::string probe(void (*action)(VTerm*)) const;

  std::uint16_t rows_;
  std::uint16_t cols_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermState* state_ = nullptr;
  ShellIntegrationTracker tracker_;
  EscapeScanner scanner_;
  std::unique_ptr<Bridge> bridge_;
  bool alternate_ = false;
  bool cursor_visible_ = true;
  std::size_t offset_ = 0;  // scrollback view of the main grid; the alternate grid has none
  // The scrollback ring: `scrollback_count_` lines ending before `scrollback_head_`.
  std::vector<std::unique_ptr<Line>> ring_;
  std::size_t scrollback_head_ = 0;
  std::size_t scrollback_count_ = 0;
  mutable std::string probe_output_;
  mutable bool probing_ = false;

  friend class Bridge;
};

}  // namespace mirelo::local_terminal
