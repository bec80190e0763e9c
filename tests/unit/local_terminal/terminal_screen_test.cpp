/*
 * Feeds byte streams to TerminalScreen through process, then checks what it shows and what it
 * records. The parser keeps its state between calls, so a sequence split across calls acts as if
 * it came whole. A tracker is passed in at construction and read back through hooks(). Cells,
 * modes, cursor, scrollback and resizing are checked against the expected text.
 */
#include "local_terminal/terminal_screen.hpp"

#include <gtest/gtest.h>

namespace mirelo::local_terminal {
namespace {

// Blank cells count as spaces and trailing spaces are trimmed, so a row compares with a short
// string.
std::string row_text(const TerminalScreen& s, int row) {
  std::string out;
  for (int c = 0; c < s.cols(); ++c) {
    auto cell = s.cell(row, c);
    out += cell.text.empty() ? " " : cell.text;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

TEST(TerminalScreen, OscSplitAtEveryBytePositionIsSeenWhole) {
  const std::string stream =
      "ab\x1b]7;file://h/tmp/x\x1b\\cd\x1b]777;mirelo;chat;t\x07"
      "e\x1b]133;A\x07";
  ShellIntegrationTracker tracker;
  tracker.chat_token = "t";
  // k runs from 0 to the full size, so every split point is covered, including an empty first or
  // second part.
  for (std::size_t k = 0; k <= stream.size(); ++k) {
    TerminalScreen s(4, 20, tracker);
    s.process(stream.substr(0, k));
    s.process(stream.substr(k));
    EXPECT_EQ(s.hooks().working_directory, "/tmp/x") << k;
    EXPECT_TRUE(s.hooks().chat_requested) << k;
    EXPECT_EQ(s.hooks().shell_state, ShellState::Prompt) << k;
    EXPECT_EQ(row_text(s, 0), "abcde") << k;
  }
  // {} gives a tracker without a token, so only the directory and the text are checked.
  TerminalScreen bytewise(4, 20, {});
  for (char c : stream) bytewise.process(std::string_view(&c, 1));
  EXPECT_EQ(bytewise.hooks().working_directory, "/tmp/x");
  EXPECT_EQ(row_text(bytewise, 0), "abcde");
}

TEST(TerminalScreen, StringsAndCancelledSequencesLeaveNoTrace) {
  TerminalScreen s(4, 30, {});
  // DCS and APC strings, an OSC cancelled by CAN (0x18) and a title OSC print nothing, set no
  // folder and produce no reply.
  s.process("a\x1bP+q544e\x1b\\b\x1b_apc\x1b\\c\x1b]7;file://h/x\x18" "d\x1b]0;title\x07" "e");
  EXPECT_EQ(row_text(s, 0), "abcde");
  EXPECT_EQ(s.hooks().working_directory, "");
  EXPECT_EQ(s.hooks().replies, "");
}

TEST(TerminalScreen, AnswersQueriesAtTheCursorOfTheMomentAndNothingElse) {
  TerminalScreen s(10, 40, {});
  s.process("hello\x1b[");
  // The query split across two calls is still answered, at row 1, column 6 after "hello". The ?6n
  // and >1c queries get no reply; after \r\n the cursor is at row 2, column 1.
  s.process("6n\x1b[c\x1b[>c\x1b[5n\x1b[?6n\x1b[>1c\x1b[0c\r\n\x1b[6n");
  EXPECT_EQ(s.hooks().replies, "\x1b[1;6R\x1b[?1;2c\x1b[>0;0;0c\x1b[0n\x1b[?1;2c\x1b[2;1R");
  s.hooks().replies.clear();
  s.process("\x1b[?1049h\x1b[5;3H\x1b[6n");
  EXPECT_EQ(s.hooks().replies, "\x1b[5;3R");
}

TEST(TerminalScreen, ModesComeFromTheEmulator) {
  TerminalScreen s(5, 20, {});
  EXPECT_FALSE(s.application_cursor());
  EXPECT_FALSE(s.bracketed_paste());
  EXPECT_FALSE(s.cursor_hidden());
  s.process("\x1b[?1h\x1b[?2004h\x1b[?25l");
  EXPECT_TRUE(s.application_cursor());
  EXPECT_TRUE(s.bracketed_paste());
  EXPECT_TRUE(s.cursor_hidden());
  s.process("\x1b[?1l\x1b[?2004l\x1b[?25h");
  EXPECT_FALSE(s.application_cursor());
  EXPECT_FALSE(s.bracketed_paste());
  EXPECT_FALSE(s.cursor_hidden());
  s.process("\x1b[?1049h");
  EXPECT_TRUE(s.alternate_screen());
}

TEST(TerminalScreen, ScrollbackViewShowsHistoryLines) {
  TerminalScreen s(5, 10, {});
  s.process("line0");
  for (int i = 1; i < 20; ++i) s.process("\r\nline" + std::to_string(i));
  EXPECT_EQ(s.scrollback_available(), 15u);
  EXPECT_EQ(row_text(s, 0), "line15");
  s.set_scrollback(10);
  EXPECT_EQ(row_text(s, 0), "line5");
  EXPECT_EQ(row_text(s, 4), "line9");
  s.set_scrollback(100);
  EXPECT_EQ(s.scrollback(), 15u);
  EXPECT_EQ(row_text(s, 0), "line0");
  EXPECT_EQ(row_text(s, 4), "line4");

  // The alternate screen has no history of its own.
  s.process("\x1b[?1049h");
  EXPECT_EQ(s.scrollback(), 0u);
  EXPECT_EQ(s.scrollback_available(), 0u);
}

TEST(TerminalScreen, ScrollbackKeepsTheNewest4000Lines) {
  TerminalScreen s(2, 10, {});
  std::string out = "l0";
  for (int i = 1; i < 4100; ++i) out += "\r\nl" + std::to_string(i);
  // 4100 lines on 2 rows would put 4098 in history. Keeping the newest kScrollbackLines leaves l98
  // at the top when fully scrolled back.
  s.process(out);
  EXPECT_EQ(s.scrollback_available(), kScrollbackLines);
  s.set_scrollback(kScrollbackLines);
  EXPECT_EQ(row_text(s, 0), "l98");
}

TEST(TerminalScreen, GrowingTheScreenTakesLinesBackFromHistory) {
  TerminalScreen s(3, 10, {});
  // Five lines on three rows put a and b in history; growing to five rows takes both back.
  s.process("a\r\nb\r\nc\r\nd\r\ne");
  EXPECT_EQ(s.scrollback_available(), 2u);
  s.set_size(5, 10);
  EXPECT_EQ(s.rows(), 5);
  EXPECT_EQ(s.scrollback_available(), 0u);
  EXPECT_EQ(row_text(s, 0), "a");
  EXPECT_EQ(row_text(s, 4), "e");
}

TEST(TerminalScreen, CellsCarryColoursAndAttributes) {
  TerminalScreen s(3, 10, {});
  // 31 sets foreground index 1, 48;2;1;2;3 an RGB background, then 1, 3, 4 and 7 set bold, italic,
  // underline and inverse. The wide character fills column 2 and marks column 3 as its
  // continuation.
  s.process("\x1b[31;48;2;1;2;3;1;3;4;7mX\x1b[0m\x1b[38;5;200mY\x1b[0m\xe4\xbd\xa0");
  auto x = s.cell(0, 0);
  EXPECT_EQ(x.text, "X");
  EXPECT_EQ(x.fg, tui::Color::indexed(1));
  EXPECT_EQ(x.bg, tui::Color::rgb(1, 2, 3));
  EXPECT_TRUE(x.bold && x.italic && x.underline && x.inverse);
  auto y = s.cell(0, 1);
  EXPECT_EQ(y.fg, tui::Color::indexed(200));
  EXPECT_EQ(y.bg, tui::Color::reset());
  EXPECT_FALSE(y.bold || y.inverse);
  EXPECT_EQ(s.cell(0, 2).text, "\xe4\xbd\xa0");
  EXPECT_TRUE(s.cell(0, 3).wide_continuation);
  auto blank = s.cell(2, 9);
  EXPECT_EQ(blank.text, "");
  EXPECT_EQ(blank.fg, tui::Color::reset());
}

TEST(TerminalScreen, CellsKeepTheEmulatorsTextAndWidthAndConcealedTextIsBlank) {
  TerminalScreen s(2, 10, {});
  // A heart with VS16 takes one column, as wcwidth counts it, with its
  // selector; a spacing vowel sign takes a column of its own.
  s.process("\xe2\x9d\xa4\xef\xb8\x8fx\u0939\u093F\r\ne\xcc\x81\033[8mhid\033[0m");
  EXPECT_EQ(s.cell(0, 0).text, "\xe2\x9d\xa4\xef\xb8\x8f");
  EXPECT_EQ(s.cell(0, 0).width, 1);
  EXPECT_EQ(s.cell(0, 1).text, "x");
  EXPECT_EQ(s.cell(0, 2).text, "\u0939");
  EXPECT_EQ(s.cell(0, 3).text, "\u093F");
  // The combining accent joins the e's cell. The concealed "hid" leaves blank cells, and the
  // cursor ends at row 1, column 4.
  EXPECT_EQ(s.cell(1, 0).text, "e\xcc\x81");
  EXPECT_EQ(s.cell(1, 1).text, "");
  EXPECT_EQ(s.cursor_position(), std::make_pair(1, 4));
}

}  // namespace
}  // namespace mirelo::local_terminal
