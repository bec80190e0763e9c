/*
 * Gives the rest of the program a read-only view of the vt emulator. Bytes from the shell go
 * through the parser into the state. The state's hooks pass OSC bodies and terminal queries to the
 * tracker that the screen owns. The view shows the live grid or, while scrolled back, lines
 * decoded from the main grid's history. The last decoded history line is cached, so drawing it
 * cell by cell decodes it only once. The alternate grid has no scrollback.
 */
#include "local_terminal/terminal_screen.hpp"

#include <algorithm>

namespace mirelo::local_terminal {

namespace {

// The Default kind, and any kind not matched here, falls through to the reset color.
tui::Color to_color(vt::VtColor c) {
  switch (vt::color_kind(c)) {
    case vt::VtColorKind::Indexed: return tui::Color::indexed(vt::color_index(c));
    case vt::VtColorKind::Rgb: return tui::Color::rgb(vt::color_red(c), vt::color_green(c), vt::color_blue(c));
    case vt::VtColorKind::Default: break;
  }
  return tui::Color::reset();
}

}  // namespace

void TerminalScreen::Hooks::osc(std::string_view body) {
  screen_.tracker_.handle_osc_sequence(split_osc_parameters(body));
}

void TerminalScreen::Hooks::query(const vt::VtSequence& seq) {
  TerminalQuery q;
  q.final = seq.final;
  // TerminalQuery holds only one byte, so a private marker wins over an intermediate byte.
  q.intermediate = seq.prefix != 0 ? seq.prefix : seq.intermediate;
  if (seq.count > 0 && seq.params[0] != vt::VtSequence::kAbsent) q.first_parameter = seq.params[0];
  q.cursor_row = screen_.state_.cursor_row();
  // The column comes from cursor_position, which clamps it to the last column while a wrap is
  // pending.
  q.cursor_col = screen_.cursor_position().second;
  screen_.tracker_.answer_terminal_query(q);
}

// Zero rows or columns are raised to 1 here and in set_size, so the grids are never empty.
TerminalScreen::TerminalScreen(std::uint16_t rows, std::uint16_t cols, ShellIntegrationTracker tracker)
    : tracker_(std::move(tracker)),
      state_(std::max<int>(rows, 1), std::max<int>(cols, 1), kScrollbackLines, hooks_) {}

void TerminalScreen::process(std::string_view bytes) { parser_.feed(bytes, state_); }

void TerminalScreen::set_size(std::uint16_t rows, std::uint16_t cols) {
  state_.resize(std::max<int>(rows, 1), std::max<int>(cols, 1));
}

// On the alternate grid the offset reads as 0, and set_scrollback ignores requests.
std::size_t TerminalScreen::scrollback() const { return state_.alternate() ? 0 : state_.history().view_offset(); }

std::size_t TerminalScreen::scrollback_available() const {
  return state_.alternate() ? 0 : state_.history().size();
}

void TerminalScreen::set_scrollback(std::size_t offset) {
  if (state_.alternate()) return;
  // The view's offset lives with the history, which moves it along as
  // lines arrive.
  state_.history().set_view_offset(offset);
}

void TerminalScreen::fill_cell(const vt::VtRow& row, int col, ScreenCell& out) {
  out.text.clear();
  out.wide_continuation = false;
  // A negative column gives a blank one-column cell with reset colors and no attributes.
  if (col < 0) {
    out.fg = out.bg = tui::Color::reset();
    out.bold = out.italic = out.underline = out.inverse = false;
    out.width = 1;
    return;
  }
  const vt::VtCell& c = row.cell(col);
  if (c.continuation()) {
    out.wide_continuation = true;
  } else if ((c.attrs & vt::kAttrHidden) == 0) {  // concealed text is drawn as blanks
    row.append_text(c, out.text);
  }
  out.width = c.wide() ? 2 : 1;
  out.fg = to_color(c.fg);
  out.bg = to_color(c.bg);
  out.bold = (c.attrs & vt::kAttrBold) != 0;
  out.italic = (c.attrs & vt::kAttrItalic) != 0;
  out.underline = (c.attrs & vt::kAttrUnderline) != 0;
  out.inverse = (c.attrs & vt::kAttrInverse) != 0;
}

const vt::VtRow* TerminalScreen::view_row(int row) const {
  if (row < 0) return nullptr;
  const auto offset = static_cast<int>(scrollback());
  if (row < offset) {
    const auto back = static_cast<std::size_t>(offset - row);  // 1 = the newest line
    const vt::VtScrollback& history = state_.history();
    // The line is decoded again only when the requested line, the history's generation or the
    // width has changed.
    if (back != history_row_back_ || history.generation() != history_row_generation_ ||
        history_row_cols_ != state_.cols()) {
      history.decode(back, history_row_, state_.cols());
      history_row_back_ = back;
      history_row_generation_ = history.generation();
      history_row_cols_ = state_.cols();
    }
    return &history_row_;
  }
  const int live = row - offset;
  if (live >= state_.rows()) return nullptr;
  return &state_.grid().row(live);
}

ScreenCell TerminalScreen::cell(int row, int col) const {
  ScreenCell out;
  if (col < 0 || col >= state_.cols()) return out;
  if (const vt::VtRow* line = view_row(row)) fill_cell(*line, col, out);
  return out;
}

}  // namespace mirelo::local_terminal
