/*
 * Draws the local terminal's pane and the footer's terminal hint bar, reading the terminal's state
 * and changing only the frame. draw_terminal_pane first clears the area and draws a top-and-left
 * border, coloured by focus. It then draws a label row and copies the emulator's cells into the
 * area that presentation::terminal_cell_area gives. Below them comes a status row built from
 * terminal_state_text and the working directory. Last, it places the cursor when the pane may show
 * it. terminal_hint_bar picks the hints that fit the footer width, and draw_terminal_hint_bar
 * paints them over a cleared row.
 */
#include "ui/terminal_pane_view.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "local_terminal/local_terminal.hpp"
#include "tui/block.hpp"
#include "tui/clear.hpp"
#include "tui/frame.hpp"
#include "tui/layout.hpp"
#include "tui/paragraph.hpp"
#include "presentation/frame_layout.hpp"
#include "ui/screen.hpp"

namespace mirelo::ui {

namespace {

using local_terminal::ScreenCell;
using local_terminal::ShellState;
using tui::Rect;
using tui::Style;

// Default emulator colours take the palette's, so cells the shell never coloured use the pane's
// foreground and panel colours.
tui::Color cell_color(const tui::Color& color, const tui::Color& fallback) {
  return color.kind == tui::Color::Kind::Default ? fallback : color;
}

// Each of the emulator's four attributes maps to one toolkit modifier; inverse becomes Reversed.
tui::Modifiers cell_modifiers(const ScreenCell& cell) {
  tui::Modifiers m = tui::kNoModifier;
  if (cell.bold) m |= tui::kBold;
  if (cell.italic) m |= tui::kItalic;
  if (cell.underline) m |= tui::kUnderlined;
  if (cell.inverse) m |= tui::kReversed;
  return m;
}

// Wraps one line in a one-line Paragraph; alignment is Left unless given.
void draw_one_line(tui::Frame& frame, Rect area, tui::Line line, tui::Alignment alignment = tui::Alignment::Left) {
  frame.render(tui::Paragraph(tui::Text({std::move(line)})).alignment(alignment), area);
}

// The shell's cells, top-left first, clipped to the cell area. Each keeps the
// text and the width the emulator gave it: the toolkit's own measure, meant
// for the chat's text, would drop the marks and selectors that programs and
// the emulator count differently.
void draw_cells(tui::Buffer& buffer, Rect area, const local_terminal::TerminalScreen& screen,
                const ThemePalette& palette) {
  // Either side may be larger: the loops cover only rows and columns that both the emulator screen
  // and the cell area have.
  const int rows = std::min<int>(screen.rows(), area.height);
  const int cols = std::min<int>(screen.cols(), area.width);
  for (int r = 0; r < rows; ++r) {
    const auto y = static_cast<std::uint16_t>(area.y + r);
    screen.for_each_cell(r, [&](int c, const ScreenCell& cell) {
      if (c >= cols || cell.wide_continuation) return;  // a continuation is covered by the wide character on its left
      const auto x = static_cast<std::uint16_t>(area.x + c);
      // An empty cell is written as a space, so it still receives the cell's colours and
      // modifiers.
      std::string_view symbol = cell.text.empty() ? std::string_view(" ") : std::string_view(cell.text);
      std::uint16_t width = cell.width;
      // With 80 columns, a width-2 character at column 79 gives 79 + 2 > 80, so a single space of
      // width 1 is drawn instead of half a glyph.
      if (c + width > cols) {  // a wide character cut by the pane's edge
        symbol = " ";
        width = 1;
      }
      tui::Cell* target = buffer.set_sized_text(x, y, symbol, static_cast<std::uint8_t>(width));
      // When the buffer gives no cell for this position, the cell is skipped.
      if (target == nullptr) return;
      target->fg = cell_color(cell.fg, palette.foreground);
      target->bg = cell_color(cell.bg, palette.panel);
      target->modifiers = cell_modifiers(cell);
    });
  }
}

}  // namespace

// Precedence: an exit status wins, then a thread error, then the shell state reported by the
// parser's hooks. For example, a normal exit with code 1 gives "Shell exited · 1", and an end by
// signal shows the signal number.
std::string terminal_state_text(const local_terminal::LocalTerminal& terminal) {
  if (terminal.exit_status) {
    if (terminal.exit_status->by_signal()) return fmt::format("Shell ended · {}", terminal.exit_status->signal);
    return fmt::format("Shell exited · {}", terminal.exit_status->code);
  }
  if (terminal.last_error) return *terminal.last_error;
  const auto& hooks = terminal.parser->hooks();
  switch (hooks.shell_state) {
    case ShellState::Started: return fmt::format("{} active", terminal.program_name);
    case ShellState::Prompt: return "Ready";
    case ShellState::Running: return "Running";
    case ShellState::FinishedWithCode: return fmt::format("Finished · {}", hooks.last_exit_code);
    case ShellState::Finished: return "Finished";
  }
  // Reached only for a state outside the listed cases; it yields empty text.
  return {};
}

void draw_terminal_pane(tui::Frame& frame, Rect t, const local_terminal::LocalTerminal& terminal,
                        const ThemePalette& palette, bool focused) {
  // With at least 10 rows the label sits one row below the top border; on a shorter pane it is
  // drawn on the border row itself.
  const bool tall = t.height >= 10;
  frame.render(tui::Clear{}, t);
  // Only the top and left edges get a border, in accent when the pane is focused and in border
  // colour otherwise.
  frame.render(tui::Block()
                   .borders(tui::kBorderTop | tui::kBorderLeft)
                   .border_type(tui::BorderType::Plain)
                   .border_style(Style().fg_color(focused ? palette.accent : palette.border))
                   .style(Style().fg_color(palette.foreground).bg_color(palette.panel)),
               t);

  // The label row is indented 2 columns and is 4 columns narrower than the pane: a pane at x 40,
  // width 60 gives x 42, width 56.
  const Rect label_row{Rect::sat(long{t.x} + 2), tall ? Rect::sat(long{t.y} + 1) : t.y, Rect::sat(long{t.width} - 4), 1};
  // The tag takes a fixed 13 columns on the right, the exact width of both "[Ctrl G] chat" and
  // "[F6] terminal"; the label gets the rest.
  auto [label, tag] = tui::Layout::horizontal({tui::Min(1), tui::Length(13)}).areas<2>(label_row);
  draw_one_line(frame, label,
                tui::Span(fmt::format("{} · local", terminal.program_name),
                          Style().fg_color(palette.accent).with(tui::kBold)));
  draw_one_line(frame, tag,
                tui::Span(focused ? "[Ctrl G] chat" : "[F6] terminal", Style().fg_color(palette.accent)),
                tui::Alignment::Right);

  const Rect cells = presentation::terminal_cell_area(t);
  const auto& screen = *terminal.parser;
  draw_cells(frame.buffer(), cells, screen, palette);

  // The status row is the pane's last row, with the same indent and width as the label row.
  const Rect status_row{Rect::sat(long{t.x} + 2), Rect::sat(long{t.y} + t.height - 1), Rect::sat(long{t.width} - 4), 1};
  draw_one_line(frame, status_row,
                tui::Span(fmt::format("{} · {}", terminal_state_text(terminal), screen.hooks().working_directory),
                          Style().fg_color(palette.muted)));

  // The cursor is placed only while focused, the shell still runs, the view is not scrolled back
  // and the program has not hidden it. Otherwise the frame's cursor is left untouched.
  const bool running = !terminal.exit_status && !terminal.closed;
  if (focused && running && screen.scrollback() == 0 && !screen.cursor_hidden()) {
    auto [row, col] = screen.cursor_position();
    // A cursor outside the visible cell area, as when the pane is smaller than the screen, is not
    // placed.
    if (row >= 0 && col >= 0 && row < cells.height && col < cells.width) {
      frame.set_cursor(static_cast<std::uint16_t>(cells.x + col), static_cast<std::uint16_t>(cells.y + row));
    }
  }
}

// The first two hints are always present; the rest are added by width in this order. Width 60
// gives Ctrl G, F6 and F1. Width 110 gives Ctrl G, F6, << Enter, F1 and Shift PgUp/PgDn.
tui::Line terminal_hint_bar(std::uint16_t width, bool ended, const ThemePalette& palette) {
  std::vector<KeyHint> hints{{"Ctrl G", "chat"}};
  hints.push_back(ended ? KeyHint{"Enter", "new session"} : KeyHint{"F6", "toggle"});
  if (width >= 65) hints.push_back({"<< Enter", "chat"});
  if (width >= 52) hints.push_back({"F1", "help"});
  if (width >= 108) hints.push_back({"Shift PgUp/PgDn", "scroll"});
  return tui::Line(hint_spans(hints, palette));
}

void draw_terminal_hint_bar(tui::Frame& frame, Rect row, const local_terminal::LocalTerminal& terminal,
                            const ThemePalette& palette) {
  // Clearing first keeps the footer's other content from showing through the shorter hint line.
  frame.render(tui::Clear{}, row);
  frame.render(tui::Paragraph(tui::Text({terminal_hint_bar(row.width, terminal.ended(), palette)}))
                   .style(Style().fg_color(palette.muted).bg_color(palette.bar)),
               row);
}

}  // namespace mirelo::ui
