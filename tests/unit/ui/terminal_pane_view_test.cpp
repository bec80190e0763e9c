#include "ui/terminal_pane_view.hpp"

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "local_terminal/local_terminal.hpp"
#include "tui/buffer.hpp"
#include "tui/frame.hpp"
#include "tui/terminal.hpp"
#include "tui/terminal_backend.hpp"
#include "vt/width.hpp"

namespace mirelo::ui {
namespace {

using local_terminal::ExitStatus;
using local_terminal::LocalTerminal;
using local_terminal::ScreenCell;
using local_terminal::ShellState;
using tui::Rect;

// A terminal record with a screen and no process behind it.
std::unique_ptr<LocalTerminal> terminal(std::uint16_t rows, std::uint16_t cols, std::string output = "") {
  auto t = std::make_unique<LocalTerminal>();
  t->program_name = "Nushell";
  local_terminal::ShellIntegrationTracker tracker;
  tracker.working_directory = "/home/me";
  t->parser = std::make_unique<local_terminal::TerminalScreen>(rows, cols, tracker);
  t->parser->process(output);
  return t;
}

const ThemePalette kPalette = palette_for(Theme::Dusk);

struct Drawn {
  tui::Buffer buffer;
  std::optional<tui::Position> cursor;
};

Drawn draw(const LocalTerminal& t, Rect area, bool focused) {
  Drawn d{tui::Buffer(Rect{0, 0, static_cast<std::uint16_t>(area.x + area.width), static_cast<std::uint16_t>(area.y + area.height)}), {}};
  tui::Frame frame(d.buffer);
  draw_terminal_pane(frame, area, t, kPalette, focused);
  d.cursor = frame.cursor();
  return d;
}

std::string trimmed_row(const tui::Buffer& b, std::uint16_t y) {
  auto row = b.row_text(y);
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

TEST(TerminalPaneView, TallAndShortPanesPlaceLabelCellsAndStatus) {
  // 10 rows: label on row 1, cells from row 3 to row 7, status on row 9.
  auto tall = terminal(5, 20, "top\x1b[5;1Hbottom");
  auto d = draw(*tall, Rect{0, 0, 40, 10}, true);
  EXPECT_EQ(trimmed_row(d.buffer, 0), "┌───────────────────────────────────────");
  EXPECT_EQ(trimmed_row(d.buffer, 1), "│ Nushell · local        [Ctrl G] chat");
  EXPECT_EQ(trimmed_row(d.buffer, 2), "│");
  EXPECT_EQ(trimmed_row(d.buffer, 3), "│ top");
  EXPECT_EQ(trimmed_row(d.buffer, 7), "│ bottom");
  EXPECT_EQ(trimmed_row(d.buffer, 8), "│");
  EXPECT_EQ(trimmed_row(d.buffer, 9), "│ Nushell active · /home/me");

  // 9 rows: the label lies on the border row, cells in rows 1 to 7.
  auto short_pane = terminal(7, 20, "a\x1b[7;1Hz");
  d = draw(*short_pane, Rect{0, 0, 40, 9}, false);
  EXPECT_EQ(trimmed_row(d.buffer, 0), "┌─Nushell · local────────[F6] terminal──");
  EXPECT_EQ(trimmed_row(d.buffer, 1), "│ a");
  EXPECT_EQ(trimmed_row(d.buffer, 7), "│ z");
  EXPECT_EQ(trimmed_row(d.buffer, 8), "│ Nushell active · /home/me");
  EXPECT_FALSE(d.cursor);  // not focused
}

TEST(TerminalPaneView, CellColoursAndClipping) {
  auto t = terminal(3, 40, "\x1b[7mI\x1b[0m\x1b[38;5;9mR\x1b[0mD" + std::string(30, 'x'));
  const Rect area{0, 0, 14, 6};  // cell area 10 x 4
  auto d = draw(*t, area, false);
  const auto& inverse = d.buffer.cell(2, 1);
  EXPECT_EQ(inverse.symbol, "I");
  EXPECT_EQ(inverse.fg, kPalette.foreground);
  EXPECT_EQ(inverse.bg, kPalette.panel);
  EXPECT_TRUE(inverse.modifiers & tui::kReversed);
  EXPECT_EQ(d.buffer.cell(3, 1).fg, tui::Color::indexed(9));
  EXPECT_EQ(d.buffer.cell(4, 1).modifiers, tui::kNoModifier);
  EXPECT_EQ(trimmed_row(d.buffer, 1), "│ IRDxxxxxxx");  // the shell's wider screen is cut
  // Rows the shell's screen does not have keep the pane's fill.
  EXPECT_EQ(d.buffer.cell(2, 4).bg, kPalette.panel);
  EXPECT_EQ(trimmed_row(d.buffer, 4), "│");
}

TEST(TerminalPaneView, CellsShowTheEmulatorsTextWhole) {
  // A spacing vowel sign in a column of its own, a heart with its selector, a
  // keycap, the rainbow flag (one column, as the C library counts its first
  // code point), an Arabic sign before its number; a wide character cut by
  // the pane's edge is a blank.
  const std::string shown = "\u0939\u093F|\u2764\uFE0F|1\uFE0F\u20E3|\U0001F3F3\uFE0F\u200D\U0001F308|\u06DD1";
  auto t = terminal(2, 20, shown + "\r\nabcdefghij\u6587");
  auto d = draw(*t, Rect{0, 0, 15, 4}, false);  // cell area 11 x 2 from (2, 1)
  EXPECT_EQ(trimmed_row(d.buffer, 1), "\u2502 " + shown);
  EXPECT_EQ(tui::Buffer::cell_width(d.buffer.cell(5, 1)), 1);  // the heart
  EXPECT_EQ(tui::Buffer::cell_width(d.buffer.cell(9, 1)), 1);  // the flag
  EXPECT_EQ(trimmed_row(d.buffer, 2), "\u2502 abcdefghij");
  EXPECT_EQ(d.buffer.cell(12, 2), (tui::Cell{" ", kPalette.foreground, kPalette.panel}));
}

// Every code point the C library counts 0 or 1 column wide, after a base
// letter, on its way to the user: the pane's emulator, the view, the
// toolkit's buffer and the bytes the terminal backend writes, read back by a
// second emulator of the screen's size. Each cell there holds what the
// pane's emulator holds.
TEST(TerminalPaneView, EveryNarrowCodePointReachesTheScreenAsTheEmulatorHoldsIt) {
  constexpr std::uint16_t kRows = 100;
  constexpr std::uint16_t kCols = 240;
  const Rect area{0, 0, kCols + 4, kRows + 5};  // a tall pane: its cells from (2, 3)
  std::vector<char32_t> points;
  for (char32_t c = 0; c < 0x110000; ++c) {
    const int width = vt::code_point_width(c);
    if (width == 0 || width == 1) points.push_back(c);
  }
  EXPECT_GT(points.size(), 30000u);

  auto t = terminal(kRows, kCols);
  std::string written;
  tui::TerminalBackend backend(
      [&written](std::string_view bytes) -> Status {
        written.append(bytes);
        return {};
      },
      [&area]() -> Result<Rect> { return area; });
  tui::Terminal screen(backend);
  local_terminal::TerminalScreen seen(area.height, area.width, {});
  auto text_of = [](const ScreenCell& cell) { return cell.text.empty() ? std::string(" ") : cell.text; };
  std::size_t next = 0;
  std::size_t differences = 0;
  while (next < points.size()) {
    std::string output = "\x1b[H\x1b[2J";
    for (int row = 0; row < kRows && next < points.size(); ++row) {
      if (row > 0) output += "\r\n";
      for (int k = 0; k < kCols / 2 && next < points.size(); ++k) {
        output += 'a';
        append_utf8(output, points[next++]);
      }
    }
    t->parser->process(output);
    ASSERT_TRUE(screen.draw([&](tui::Frame& f) { draw_terminal_pane(f, area, *t, kPalette, false); }));
    seen.process(std::exchange(written, {}));
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kCols; ++c) {
        const ScreenCell want = t->parser->cell(r, c);
        const ScreenCell got = seen.cell(3 + r, 2 + c);
        if (text_of(want) == text_of(got) && want.width == got.width &&
            want.wide_continuation == got.wide_continuation) {
          continue;
        }
        if (++differences <= 10) {
          ADD_FAILURE() << "row " << r << ", column " << c << ": the pane holds \"" << text_of(want) << "\" ("
                        << int{want.width} << "), the screen shows \"" << text_of(got) << "\" ("
                        << int{got.width} << ")";
        }
      }
    }
  }
  EXPECT_EQ(differences, 0u) << "of " << points.size() << " code points";
}

TEST(TerminalPaneView, StatusRowStates) {
  struct Case {
    std::function<void(LocalTerminal&)> set;
    std::string text;
  } cases[] = {
      {[](LocalTerminal&) {}, "Nushell active"},
      {[](LocalTerminal& t) { t.parser->process("\x1b]133;A\x07"); }, "Ready"},
      {[](LocalTerminal& t) { t.parser->process("\x1b]133;C\x07"); }, "Running"},
      {[](LocalTerminal& t) { t.parser->process("\x1b]133;C\x07\x1b]133;D;1\x07"); }, "Finished · 1"},
      {[](LocalTerminal& t) { t.parser->process("\x1b]133;C\x07\x1b]133;D\x07"); }, "Finished"},
      {[](LocalTerminal& t) { t.last_error = "Terminal resize: boom"; }, "Terminal resize: boom"},
      {[](LocalTerminal& t) { t.last_error = "x"; t.exit_status = ExitStatus{2, ""}; }, "Shell exited · 2"},
      {[](LocalTerminal& t) { t.exit_status = ExitStatus{1, "SIGKILL"}; }, "Shell ended · SIGKILL"},
  };
  for (const auto& c : cases) {
    auto t = terminal(3, 10);
    c.set(*t);
    EXPECT_EQ(terminal_state_text(*t), c.text);
  }
}

TEST(TerminalPaneView, CursorOnlyWhileFocusedRunningAndLive) {
  std::string history;
  for (int i = 0; i < 20; ++i) history += "line\r\n";
  auto t = terminal(5, 20, history + "ab");
  auto d = draw(*t, Rect{10, 2, 24, 10}, true);
  ASSERT_TRUE(d.cursor);
  EXPECT_EQ(*d.cursor, (tui::Position{10 + 2 + 2, 2 + 3 + 4}));

  t->parser->set_scrollback(10);
  d = draw(*t, Rect{10, 2, 24, 10}, true);
  EXPECT_FALSE(d.cursor);
  EXPECT_EQ(trimmed_row(d.buffer, 5), "          │ line");

  t->parser->set_scrollback(0);
  t->parser->process("\x1b[?25l");
  EXPECT_FALSE(draw(*t, Rect{10, 2, 24, 10}, true).cursor);
  t->parser->process("\x1b[?25h");
  t->exit_status = ExitStatus{0, ""};
  EXPECT_FALSE(draw(*t, Rect{10, 2, 24, 10}, true).cursor);
}

std::string hint_text(std::uint16_t width, bool ended) {
  std::string out;
  for (const auto& span : terminal_hint_bar(width, ended, kPalette).spans) out += span.content;
  return out;
}

TEST(TerminalPaneView, HintBarGrowsWithTheWidth) {
  EXPECT_EQ(hint_text(51, false), "[Ctrl G] chat  [F6] toggle  ");
  EXPECT_EQ(hint_text(52, false), "[Ctrl G] chat  [F6] toggle  [F1] help  ");
  EXPECT_EQ(hint_text(64, true), "[Ctrl G] chat  [Enter] new session  [F1] help  ");
  EXPECT_EQ(hint_text(65, false), "[Ctrl G] chat  [F6] toggle  [<< Enter] chat  [F1] help  ");
  EXPECT_EQ(hint_text(107, false), hint_text(65, false));
  EXPECT_EQ(hint_text(108, false), hint_text(65, false) + "[Shift PgUp/PgDn] scroll  ");
  const auto line = terminal_hint_bar(52, false, kPalette);
  EXPECT_EQ(line.spans[0].style.fg, kPalette.accent);
  EXPECT_TRUE(line.spans[0].style.add & tui::kBold);
  EXPECT_EQ(line.spans[1].style.fg, kPalette.muted);
}

}  // namespace
}  // namespace mirelo::ui
