#pragma once

// The VT100 screen of a pane shell as the rest of the program sees it: the
// shell's bytes go through our emulator (the vt layer: parser, state, grid,
// scrollback); OSC strings and the four terminal queries go to the
// shell-integration tracker; and the view shows the active grid, scrolled
// back into the main grid's history of up to 4000 lines.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "local_terminal/shell_integration.hpp"
#include "tui/style.hpp"
#include "vt/parser.hpp"
#include "vt/state.hpp"

namespace mirelo::local_terminal {

inline constexpr std::size_t kScrollbackLines = 4000;

// One cell of the visible view.
struct ScreenCell {
  std::string text;  // a character with the marks joined to it, as the emulator keeps it; empty for a blank cell
  tui::Color fg;     // Default, Indexed or Rgb as the shell set it
  tui::Color bg;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool inverse = false;
  bool wide_continuation = false;  // the right half of a wide character
  std::uint8_t width = 1;          // columns the emulator gave the character (2 for a wide one)
};

class TerminalScreen {
 public:
  TerminalScreen(std::uint16_t rows, std::uint16_t cols, ShellIntegrationTracker tracker);
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  // Feeds bytes the shell wrote.
  void process(std::string_view bytes);

  std::uint16_t rows() const { return static_cast<std::uint16_t>(state_.rows()); }
  std::uint16_t cols() const { return static_cast<std::uint16_t>(state_.cols()); }
  // Resizes both grids.
  void set_size(std::uint16_t rows, std::uint16_t cols);

  bool alternate_screen() const { return state_.alternate(); }
  bool cursor_hidden() const { return !state_.cursor_visible(); }
  // The active grid's cursor (row, column), from 0; in the last column while
  // a wrap is pending.
  std::pair<int, int> cursor_position() const {
    return {state_.cursor_row(), std::min(state_.cursor_col(), state_.cols() - 1)};
  }
  // DECCKM and bracketed paste, as the shell last set them.
  bool application_cursor() const { return state_.application_cursor(); }
  bool bracketed_paste() const { return state_.bracketed_paste(); }

  // The scrollback view of the active grid: 0 shows the live screen. While
  // it is scrolled back, the view keeps showing the same lines as output
  // arrives.
  std::size_t scrollback() const;
  std::size_t scrollback_available() const;
  void set_scrollback(std::size_t offset);

  // The cell at (row, col) of the view for the current scrollback offset.
  ScreenCell cell(int row, int col) const;

  // Row `row` of the view, cell by cell: calls each(col, cell) for every
  // column from the left, with one ScreenCell reused throughout (its text
  // keeps its buffer), so that drawing the view builds no string per cell.
  // Nothing for a row the view does not have.
  template <class Each>
  void for_each_cell(int row, Each&& each) const {
    const vt::VtRow* line = view_row(row);
    if (!line) return;
    ScreenCell cell;
    for (int col = 0; col < state_.cols(); ++col) {
      fill_cell(*line, col, cell);
      each(col, static_cast<const ScreenCell&>(cell));
    }
  }

  ShellIntegrationTracker& hooks() { return tracker_; }
  const ShellIntegrationTracker& hooks() const { return tracker_; }

  // The emulator's state, for tests and tools.
  const vt::VtState& state() const { return state_; }

 private:
  // OSC strings and queries from the state to the tracker.
  class Hooks final : public vt::VtHooks {
   public:
    explicit Hooks(TerminalScreen& screen) : screen_(screen) {}
    void osc(std::string_view body) override;
    void query(const vt::VtSequence& seq) override;

   private:
    TerminalScreen& screen_;
  };

  // The view's row `row` (a decoded history line while scrolled back).
  const vt::VtRow* view_row(int row) const;
  static void fill_cell(const vt::VtRow& row, int col, ScreenCell& out);

  ShellIntegrationTracker tracker_;
  Hooks hooks_{*this};
  vt::VtParser parser_;
  vt::VtState state_;
  // The history line last shown, decoded (drawing asks for it cell by cell).
  mutable vt::VtRow history_row_;
  mutable std::size_t history_row_back_ = 0;
  mutable std::uint64_t history_row_generation_ = 0;
  mutable int history_row_cols_ = 0;
};

}  // namespace mirelo::local_terminal
