// The pane's VT100 emulator, case by case: bytes in; the screen's rows,
// the cursor, the modes, chosen cells and the history out. Every case runs
// twice, with its bytes fed at once and one byte at a time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "local_terminal/terminal_screen.hpp"
#include "vt/scrollback.hpp"

namespace mirelo::vt {
namespace {

using local_terminal::ScreenCell;
using local_terminal::ShellIntegrationTracker;
using local_terminal::TerminalScreen;
using tui::Color;

// The expected state of one cell; the defaults expect default colours, no attributes and width 1,
// so a check only names what differs.
struct CellCheck {
  CellCheck(int r, int c, std::string t, Color f = {}, Color b = {}, std::string a = "", int w = 1)
      : row(r), col(c), text(std::move(t)), fg(f), bg(b), attrs(std::move(a)), width(w) {}
  int row;
  int col;
  std::string text;
  Color fg;
  Color bg;
  std::string attrs;  // "bold italic underline inverse", those that are on
  int width;
};

// One scenario: a screen of rows by cols, 3 by 10 unless set, the bytes fed in, and the state
// expected afterwards.
struct Case {
  std::string name;
  int rows = 3;
  int cols = 10;
  std::string input;
  std::vector<std::string> screen;  // the top rows, trailing blanks trimmed; the rest must be blank
  // Row and column from zero; "abcde" on five columns leaves it at {0, 4}, on the last column
  // rather than past it.
  std::pair<int, int> cursor;
  std::vector<std::string> history = {};  // oldest first
  std::string modes = "";                 // "alt appcursor paste insert origin nowrap hidden", those on
  std::vector<CellCheck> cells = {};
  std::vector<std::pair<int, int>> resize = {};  // rows, cols, in turn; applied after `input`, before `more`
  std::string more = "";
};

// Continuation cells are skipped so a wide character's text appears once; a cell with ch 0 reads
// as a space, and trailing spaces are cut, so an erased tail and an untouched one look the same.
// append_text gives the cell's text, which for a cell with a joined combining mark includes the
// mark.
std::string text_of(const VtRow& row, int cols) {
  std::string out;
  for (int col = 0; col < cols; ++col) {
    const VtCell& c = row.cell(col);
    if (c.continuation()) continue;
    if (c.ch == 0) {
      out += ' ';
    } else {
      row.append_text(c, out);
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Reads the live grid, not the scrolled-back view that cell() shows.
std::vector<std::string> screen_rows(const TerminalScreen& s) {
  std::vector<std::string> out;
  for (int r = 0; r < s.rows(); ++r) out.push_back(text_of(s.state().grid().row(r), s.cols()));
  return out;
}

std::vector<std::string> history_lines(const TerminalScreen& s) {
  std::vector<std::string> out;
  const VtScrollback& h = s.state().history();
  // decode counts back from the newest line, 1 being the newest, so walking from size() down to 1
  // lists the history oldest first, as Case::history expects.
  for (std::size_t back = h.size(); back > 0; --back) {
    VtRow row;
    h.decode(back, row, s.cols());
    out.push_back(text_of(row, s.cols()));
  }
  return out;
}

// Names come in a fixed order and only when on; autowrap and cursor visibility are reported when
// off, so a screen in its default state gives an empty string.
std::string modes_of(const TerminalScreen& s) {
  const VtState& st = s.state();
  std::string out;
  auto add = [&](bool on, const char* name) {
    if (!on) return;
    if (!out.empty()) out += ' ';
    out += name;
  };
  add(st.alternate(), "alt");
  add(st.application_cursor(), "appcursor");
  add(st.bracketed_paste(), "paste");
  add(st.insert_mode(), "insert");
  add(st.origin_mode(), "origin");
  add(!st.autowrap(), "nowrap");
  add(!st.cursor_visible(), "hidden");
  return out;
}

// The same scheme for attributes, in the order CellCheck::attrs uses.
std::string attrs_of(const ScreenCell& c) {
  std::string out;
  auto add = [&](bool on, const char* name) {
    if (!on) return;
    if (!out.empty()) out += ' ';
    out += name;
  };
  add(c.bold, "bold");
  add(c.italic, "italic");
  add(c.underline, "underline");
  add(c.inverse, "inverse");
  return out;
}

void feed(TerminalScreen& s, const std::string& bytes, bool bytewise) {
  if (!bytewise) {
    s.process(bytes);
    return;
  }
  // Byte by byte, every escape sequence and multi-byte character is split across process calls, so
  // the parser must carry its state from one call to the next.
  for (char b : bytes) s.process(std::string_view(&b, 1));
}

void check(const Case& c, bool bytewise) {
  SCOPED_TRACE(c.name + (bytewise ? " (one byte at a time)" : " (at once)"));
  // The third argument is an empty shell-integration tracker.
  TerminalScreen s(static_cast<std::uint16_t>(c.rows), static_cast<std::uint16_t>(c.cols), {});
  feed(s, c.input, bytewise);
  // Each resize in turn, after input and before more, so the output in more runs at the final
  // size.
  for (const auto& [rows, cols] : c.resize) s.set_size(static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(cols));
  feed(s, c.more, bytewise);
  std::vector<std::string> expected = c.screen;
  // Rows the case leaves out are expected blank; padding to the screen's current row count also
  // covers a resize that changed it.
  expected.resize(static_cast<std::size_t>(s.rows()));
  EXPECT_EQ(screen_rows(s), expected);
  EXPECT_EQ(s.cursor_position(), c.cursor);
  EXPECT_EQ(history_lines(s), c.history);
  EXPECT_EQ(modes_of(s), c.modes);
  for (const CellCheck& want : c.cells) {
    SCOPED_TRACE("cell " + std::to_string(want.row) + "," + std::to_string(want.col));
    const ScreenCell got = s.cell(want.row, want.col);
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.fg, want.fg);
    EXPECT_EQ(got.bg, want.bg);
    EXPECT_EQ(attrs_of(got), want.attrs);
    EXPECT_EQ(got.width, want.width);
  }
}

// n semicolons separate n + 1 parameters: a CSI of semicolons(16) and then "1m" has seventeen,
// sixteen empty and a final 1.
std::string semicolons(int n) { return std::string(static_cast<std::size_t>(n), ';'); }
// repeated("1;", 32) and then "4m" puts 32 ones before the 4, which makes the 4 the 33rd
// parameter, the one the case expects dropped.
std::string repeated(std::string_view part, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += part;
  return out;
}
// "line1" to "line<n>", and the same each ended by CR LF.
std::vector<std::string> numbered(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back("line" + std::to_string(i));
  return out;
}
// On a 24-row screen thirty such lines push line1 to line7 into the history and leave the cursor
// on a blank bottom row; clearing the screen then adds line8 to line30.
std::string lines_up_to(int n) {
  std::string out;
  for (const std::string& line : numbered(n)) out += line + "\r\n";
  return out;
}

// Each case is checked whole and byte by byte. In the first case "abcde" fills five columns and
// leaves the cursor on column 4 with the wrap pending; "f" then wraps to row 1, so the cursor ends
// at {1, 1}, while a CR instead returns to column 0 of the same row. With autowrap off each later
// character overwrites the last column, so "abcdefg" ends as "abcdg".
const std::vector<Case> kCases = {
    // Text, wrapping and the pending wrap.
    {.name = "text wraps after the last column", .rows = 3, .cols = 5, .input = "abcdef",
     .screen = {"abcde", "f"}, .cursor = {1, 1}},
    {.name = "a full row leaves the cursor on its last column", .rows = 3, .cols = 5, .input = "abcde",
     .screen = {"abcde"}, .cursor = {0, 4}},
    {.name = "carriage return after a full row stays on that row", .rows = 3, .cols = 5, .input = "abcde\rX",
     .screen = {"Xbcde"}, .cursor = {0, 1}},
    {.name = "without autowrap the last column is overwritten", .rows = 3, .cols = 5,
     .input = "\033[?7labcdefg", .screen = {"abcdg"}, .cursor = {0, 4}, .modes = "nowrap"},
    {.name = "a control inside a sequence is carried out", .rows = 1, .cols = 10, .input = "a\033[\r2Cb",
     .screen = {"a b"}, .cursor = {0, 3}},
    {.name = "cursor moves stay on the screen", .rows = 3, .cols = 5,
     .input = "\033[10;10Hx\033[2;2H\033[10Ay\033[3;3H\033[2Dz\033[40Cw", .screen = {" y", "", "z   w"},
     .cursor = {2, 4}},

    // Scrolling, regions and the history.
    {.name = "line feeds at the bottom send rows to the history", .rows = 3, .cols = 4,
     .input = "1\r\n2\r\n3\r\n4\r\n5", .screen = {"3", "4", "5"}, .cursor = {2, 1}, .history = {"1", "2"}},
    {.name = "a region below the top sends what leaves its top to the history", .rows = 4, .cols = 4,
     .input = "\033[4;1Hbot\033[1;1Htop\033[2;3r\033[2;1Ha\r\nb\r\nc", .screen = {"top", "b", "c", "bot"},
     .cursor = {2, 1}, .history = {"a"}},
    {.name = "a region from the top keeps what scrolls off", .rows = 4, .cols = 4,
     .input = "\033[4;1Hbot\033[1;3r\033[1;1Ha\r\nb\r\nc\r\nd", .screen = {"b", "c", "d", "bot"},
     .cursor = {2, 1}, .history = {"a"}},
    {.name = "reverse index at the region's top scrolls it down", .rows = 4, .cols = 4,
     .input = "1\r\n2\r\n3\r\n4\033[2;3r\033[2;1H\033Mx", .screen = {"1", "x", "2", "4"}, .cursor = {1, 1}},
    {.name = "insert line inside the region", .rows = 5, .cols = 4,
     .input = "1\r\n2\r\n3\r\n4\r\n5\033[2;4r\033[2;1H\033[L", .screen = {"1", "", "2", "3", "5"},
     .cursor = {1, 0}},
    {.name = "delete line inside the region", .rows = 5, .cols = 4,
     .input = "1\r\n2\r\n3\r\n4\r\n5\033[2;4r\033[2;1H\033[M", .screen = {"1", "3", "4", "", "5"},
     .cursor = {1, 0}},
    {.name = "scroll up and down by count", .rows = 4, .cols = 4, .input = "1\r\n2\r\n3\r\n4\033[2S\033[T",
     .screen = {"", "3", "4"}, .cursor = {3, 1}, .history = {"1", "2"}},
    {.name = "origin mode addresses the region", .rows = 4, .cols = 5,
     .input = "\033[2;3r\033[?6h\033[1;1Hx\033[9;1Hy", .screen = {"", "x", "y"}, .cursor = {2, 1},
     .modes = "origin"},

    // Editing and erasing.
    {.name = "insert characters", .rows = 1, .cols = 8, .input = "abcdef\033[1;3H\033[2@",
     .screen = {"ab  cdef"}, .cursor = {0, 2}},
    {.name = "delete characters", .rows = 1, .cols = 8, .input = "abcdef\033[1;2H\033[2P", .screen = {"adef"},
     .cursor = {0, 1}},
    {.name = "erase characters", .rows = 1, .cols = 8, .input = "abcdef\033[1;2H\033[3X", .screen = {"a   ef"},
     .cursor = {0, 1}},
    {.name = "insert mode shifts the row", .rows = 1, .cols = 6, .input = "abc\033[4h\033[1;1HX",
     .screen = {"Xabc"}, .cursor = {0, 1}, .modes = "insert"},
    {.name = "erase to the end of the line", .rows = 3, .cols = 4, .input = "aaaa\r\nbbbb\r\ncccc\033[2;3H\033[K",
     .screen = {"aaaa", "bb", "cccc"}, .cursor = {1, 2}},
    {.name = "erase to the start of the line", .rows = 3, .cols = 4,
     .input = "aaaa\r\nbbbb\r\ncccc\033[2;3H\033[1K", .screen = {"aaaa", "   b", "cccc"}, .cursor = {1, 2}},
    {.name = "erase below", .rows = 3, .cols = 4, .input = "aaaa\r\nbbbb\r\ncccc\033[2;3H\033[J",
     .screen = {"aaaa", "bb"}, .cursor = {1, 2}},
    {.name = "erase above", .rows = 3, .cols = 4, .input = "aaaa\r\nbbbb\r\ncccc\033[2;3H\033[1J",
     .screen = {"", "   b", "cccc"}, .cursor = {1, 2}},
    {.name = "erase the screen and then the history", .rows = 2, .cols = 4, .input = "1\r\n2\r\n3\033[2J\033[3J",
     .screen = {}, .cursor = {1, 1}},

    // The pen.
    {.name = "colours: 16, bright, 256 and 24-bit, with ';' and ':'", .rows = 1, .cols = 10,
     .input = "\033[31;42mA\033[91;104mB\033[38;5;200;48;5;17mC\033[38;2;1;2;3;48:2::4:5:6mD\033[38:5:9mE\033[0mF",
     .screen = {"ABCDEF"}, .cursor = {0, 6},
     .cells = {{0, 0, "A", Color::indexed(1), Color::indexed(2)},
               {0, 1, "B", Color::indexed(9), Color::indexed(12)},
               {0, 2, "C", Color::indexed(200), Color::indexed(17)},
               {0, 3, "D", Color::rgb(1, 2, 3), Color::rgb(4, 5, 6)},
               {0, 4, "E", Color::indexed(9), Color::rgb(4, 5, 6)},
               {0, 5, "F"}}},
    {.name = "attributes on and off", .rows = 1, .cols = 10, .input = "\033[1;3;4;7mA\033[22;23mB\033[4:0;27mC",
     .screen = {"ABC"}, .cursor = {0, 3},
     .cells = {{0, 0, "A", {}, {}, "bold italic underline inverse"},
               {0, 1, "B", {}, {}, "underline inverse"},
               {0, 2, "C"}}},
    {.name = "erasing keeps the pen's background", .rows = 1, .cols = 4, .input = "\033[44m\033[2K",
     .screen = {}, .cursor = {0, 0}, .cells = {{0, 3, "", {}, Color::indexed(4)}}},
    {.name = "seventeen parameters", .rows = 1, .cols = 10, .input = "\033[" + semicolons(16) + "1mX",
     .screen = {"X"}, .cursor = {0, 1}, .cells = {{0, 0, "X", {}, {}, "bold"}}},
    {.name = "twenty-one parameters", .rows = 1, .cols = 10, .input = "\033[" + semicolons(20) + "1mX",
     .screen = {"X"}, .cursor = {0, 1}, .cells = {{0, 0, "X", {}, {}, "bold"}}},
    {.name = "parameters past the 32nd are dropped", .rows = 1, .cols = 10,
     .input = "\033[" + repeated("1;", 32) + "4mX", .screen = {"X"}, .cursor = {0, 1},
     .cells = {{0, 0, "X", {}, {}, "bold"}}},

    // Repeat.
    {.name = "repeat the last character", .rows = 1, .cols = 10, .input = "a\033[3b", .screen = {"aaaa"},
     .cursor = {0, 4}},
    {.name = "repeat before anything was printed does nothing", .rows = 1, .cols = 10, .input = "\033[b\033[5b",
     .screen = {}, .cursor = {0, 0}},
    {.name = "repeat after a control does nothing", .rows = 1, .cols = 10, .input = "a\r\033[2b",
     .screen = {"a"}, .cursor = {0, 0}},
    {.name = "repeat stops at the row's end", .rows = 2, .cols = 3, .input = "x\033[65535b", .screen = {"xxx"},
     .cursor = {0, 2}},
    {.name = "a flood of repeats after a wide character does nothing", .rows = 65, .cols = 99,
     .input = "\xe4\xbd\xa0" + repeated("\033[65535b", 6554), .screen = {"\xe4\xbd\xa0"}, .cursor = {0, 2}},
    {.name = "a flood of repeats after an ASCII character fills one row", .rows = 65, .cols = 99,
     .input = "x" + repeated("\033[65535b", 6554), .screen = {std::string(99, 'x')}, .cursor = {0, 98}},
    {.name = "repeat across sequences that carry nothing out, as in tmux", .rows = 3, .cols = 10,
     .input = "a\033\033[2b|\r\nb\033[1;>2q\033[2b|\r\nc\033[3\033[2b|", .screen = {"aaa|", "bbb|", "ccc|"},
     .cursor = {2, 4}},
    {.name = "repeat after a string, an SGR or a cancelled sequence does nothing", .rows = 4, .cols = 10,
     .input = "a\033Px\033\\\033[2b|\r\nb\033]0;t\a\033[2b|\r\nc\033[1m\033[2b|\r\nd\033\x18\033[2b|",
     .screen = {"a|", "b|", "c|", "d|"}, .cursor = {3, 2}},

    // Sequences that must not join.
    {.name = "ESC ESC ] BEL ] 0;joined BEL leaves the text", .rows = 1, .cols = 20,
     .input = "\033\033]\a]0;joined\a", .screen = {"]0;joined"}, .cursor = {0, 9}},
    {.name = "ESC, a byte from 0x80, then 17 parameters", .rows = 1, .cols = 30,
     .input = "\033\xcf[" + semicolons(16) + "1mX", .screen = {"\xef\xbf\xbd[" + semicolons(16) + "1mX"},
     .cursor = {0, 21}, .cells = {{0, 20, "X"}}},
    {.name = "ESC, a byte from 0x80, then an OSC", .rows = 1, .cols = 30, .input = "\033\xcf]0;t\ax",
     .screen = {"\xef\xbf\xbd]0;tx"}, .cursor = {0, 6}},
    {.name = "ESC inside a CSI starts a new one", .rows = 1, .cols = 10, .input = "\033[31\033[1mX",
     .screen = {"X"}, .cursor = {0, 1}, .cells = {{0, 0, "X", {}, {}, "bold"}}},
    {.name = "CAN cancels a sequence", .rows = 1, .cols = 10, .input = "\033[3\x18" "1mX", .screen = {"1mX"},
     .cursor = {0, 3}},
    {.name = "DCS, APC, PM and SOS strings are skipped", .rows = 1, .cols = 10,
     .input = "a\033Pq#0;1\033\\b\033_x\033\\c\033^pm\033\\d\033Xsos\033\\e", .screen = {"abcde"},
     .cursor = {0, 5}},
    {.name = "a doubled ESC inside a DCS string is data", .rows = 1, .cols = 10,
     .input = "a\033Ptmux;\033\033[31mX\033\\b|", .screen = {"ab|"}, .cursor = {0, 3},
     .cells = {{0, 1, "b"}, {0, 2, "|"}}},
    {.name = "any other ESC ends a DCS string and starts a sequence", .rows = 1, .cols = 10,
     .input = "a\033Pq\033[31mX\033P\033\033\033[1mY", .screen = {"aXY"}, .cursor = {0, 3},
     .cells = {{0, 1, "X", Color::indexed(1)}, {0, 2, "Y", Color::indexed(1), {}, "bold"}}},
    {.name = "an OSC string over the limit is dropped whole", .rows = 1, .cols = 10,
     .input = "\033]0;" + std::string(20000, 'x') + "\aok", .screen = {"ok"}, .cursor = {0, 2}},
    {.name = "ill-formed UTF-8 becomes U+FFFD; C1 controls are not shown", .rows = 1, .cols = 12,
     .input = "a\xff" "b\xc2\x9b" "31mc\xe2\x82" "d", .screen = {"a\xef\xbf\xbd" "b31mc\xef\xbf\xbd" "d"},
     .cursor = {0, 9}},

    // Wide and combining characters.
    {.name = "a wide character at the edge goes to the next line", .rows = 2, .cols = 5,
     .input = "abcd\xe4\xbd\xa0", .screen = {"abcd", "\xe4\xbd\xa0"}, .cursor = {1, 2},
     .cells = {{1, 0, "\xe4\xbd\xa0", {}, {}, "", 2}}},
    {.name = "a wide character at the edge without autowrap is dropped", .rows = 2, .cols = 5,
     .input = "\033[?7labcd\xe4\xbd\xa0", .screen = {"abcd"}, .cursor = {0, 4}, .modes = "nowrap"},
    {.name = "a wide character on a one-column screen is dropped", .rows = 2, .cols = 1,
     .input = "\xe4\xbd\xa0" "a\xe4\xbd\xa0", .screen = {"a"}, .cursor = {1, 0}},
    {.name = "writing over a right half blanks the left", .rows = 1, .cols = 6,
     .input = "\xe4\xbd\xa0\xe5\xa5\xbd\033[1;2Hx", .screen = {" x\xe5\xa5\xbd"}, .cursor = {0, 2}},
    {.name = "writing over a left half blanks the right", .rows = 1, .cols = 6,
     .input = "\xe4\xbd\xa0\xe5\xa5\xbd\033[1;3Hx", .screen = {"\xe4\xbd\xa0x"}, .cursor = {0, 3}},
    {.name = "a combining mark joins the cell before", .rows = 1, .cols = 5, .input = "e\xcc\x81x",
     .screen = {"e\xcc\x81x"}, .cursor = {0, 2}, .cells = {{0, 0, "e\xcc\x81"}}},
    {.name = "a variation selector joins the cluster and keeps its width", .rows = 1, .cols = 5,
     .input = "\xe2\x9d\xa4\xef\xb8\x8fx", .screen = {"\xe2\x9d\xa4\xef\xb8\x8fx"}, .cursor = {0, 2}},
    {.name = "a variation selector in the last column joins its cell", .rows = 1, .cols = 2,
     .input = "a\xe2\x9d\xa4\xef\xb8\x8f", .screen = {"a\xe2\x9d\xa4\xef\xb8\x8f"}, .cursor = {0, 1}},

    // Character sets, tabs, saved cursor, alternate screen, modes.
    {.name = "DEC special graphics", .rows = 1, .cols = 5, .input = "\033(0lqk\033(Bq",
     .screen = {"\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90q"}, .cursor = {0, 4}},
    {.name = "shift out selects G1", .rows = 1, .cols = 5, .input = "\033)0a\x0eq\x0fq",
     .screen = {"a\xe2\x94\x80q"}, .cursor = {0, 3}},
    {.name = "tab stops every eight columns", .rows = 1, .cols = 20, .input = "a\tb", .screen = {"a       b"},
     .cursor = {0, 9}},
    {.name = "tab stops cleared and set", .rows = 1, .cols = 20, .input = "\033[3g\033[1;4H\033H\r\tx",
     .screen = {"   x"}, .cursor = {0, 4}},
    {.name = "tab backwards", .rows = 1, .cols = 20, .input = "\033[1;12H\033[Zx", .screen = {"        x"},
     .cursor = {0, 9}},
    {.name = "save and restore the cursor with its pen", .rows = 2, .cols = 5,
     .input = "\033[2;3H\033[1m\0337\033[0m\033[1;1Ha\0338b", .screen = {"a", "  b"}, .cursor = {1, 3},
     .cells = {{0, 0, "a"}, {1, 2, "b", {}, {}, "bold"}}},
    {.name = "the alternate screen starts blank", .rows = 3, .cols = 5, .input = "main\033[?1049h\033[Halt",
     .screen = {"alt"}, .cursor = {0, 3}, .modes = "alt"},
    {.name = "leaving the alternate screen restores the main one", .rows = 3, .cols = 5,
     .input = "main\033[?1049h\033[Halt\033[?1049l", .screen = {"main"}, .cursor = {0, 4}},
    {.name = "cursor keys, bracketed paste and a hidden cursor", .rows = 1, .cols = 5,
     .input = "\033[?1h\033[?2004h\033[?25l", .screen = {}, .cursor = {0, 0}, .modes = "appcursor paste hidden"},
    {.name = "full reset", .rows = 2, .cols = 5, .input = "ab\033[?1h\033[?1049h\033[31mx\033c", .screen = {},
     .cursor = {0, 0}, .history = {"ab"}},

    // What tmux shows, where the pane showed something else.
    {.name = "erasing, inserting and deleting after a full row touch nothing", .rows = 8, .cols = 10,
     .input = "0123456789\033[Ka\r\n0123456789\033[Xb\r\n0123456789\033[@c\r\n0123456789\033[Pd",
     .screen = {"0123456789", "a", "0123456789", "b", "0123456789", "c", "0123456789", "d"}, .cursor = {7, 1}},
    {.name = "erasing below after a full row", .rows = 3, .cols = 10, .input = "0123456789\033[Jk",
     .screen = {"0123456789", "k"}, .cursor = {1, 1}},
    {.name = "Devanagari, Tamil and Bengali take the columns wcwidth gives", .rows = 3, .cols = 20,
     .input = "\xe0\xa4\xb9\xe0\xa4\xbf\xe0\xa4\xa8\xe0\xa5\x8d\xe0\xa4\xa6\xe0\xa5\x80|\r\n"
              "\xe0\xae\xa4\xe0\xae\xae\xe0\xae\xbf\xe0\xae\xb4\xe0\xaf\x8d|\r\n"
              "\xe0\xa6\x95\xe0\xa7\x8d\xe0\xa6\xb7\xe0\xa6\xbf|",
     .screen = {"\xe0\xa4\xb9\xe0\xa4\xbf\xe0\xa4\xa8\xe0\xa5\x8d\xe0\xa4\xa6\xe0\xa5\x80|",
                "\xe0\xae\xa4\xe0\xae\xae\xe0\xae\xbf\xe0\xae\xb4\xe0\xaf\x8d|",
                "\xe0\xa6\x95\xe0\xa7\x8d\xe0\xa6\xb7\xe0\xa6\xbf|"},
     .cursor = {2, 4},
     .cells = {{0, 1, "\xe0\xa4\xbf"}, {0, 2, "\xe0\xa4\xa8\xe0\xa5\x8d"}, {0, 5, "|"}, {1, 4, "|"}, {2, 3, "|"}}},
    {.name = "a flag, a skin tone and a heart with VS16 take the columns wcwidth gives", .rows = 1, .cols = 20,
     .input = "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7|\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd|\xe2\x9d\xa4\xef\xb8\x8f|",
     .screen = {"\xf0\x9f\x87\xab\xf0\x9f\x87\xb7|\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd|\xe2\x9d\xa4\xef\xb8\x8f|"},
     .cursor = {0, 10},
     .cells = {{0, 2, "|"}, {0, 3, "\xf0\x9f\x91\x8d", {}, {}, "", 2}, {0, 7, "|"}, {0, 9, "|"}}},
    {.name = "a combining mark joins the cell before the cursor after any sequence", .rows = 3, .cols = 10,
     .input = "e\033[31m\xcc\x81x\r\ne\033[0m\xcc\x81x\r\nab\033[D\xcc\x81",
     .screen = {"e\xcc\x81x", "e\xcc\x81x", "a\xcc\x81" "b"}, .cursor = {2, 1},
     .cells = {{0, 0, "e\xcc\x81"}, {0, 1, "x", Color::indexed(1)}}},
    {.name = "narrowing and widening again brings a long line back whole", .rows = 5, .cols = 45,
     .input = std::string(30, 'x') + "The quick brown fox jumps over the lazy dog",
     .screen = {std::string(30, 'x') + "The quick brown", " fox jumps over the lazy dog"}, .cursor = {1, 28},
     .resize = {{5, 41}, {5, 45}}},
    {.name = "clearing the screen keeps its lines in the history", .rows = 24, .cols = 20,
     .input = lines_up_to(30) + "\033[H\033[2J", .screen = {}, .cursor = {0, 0}, .history = numbered(30)},
    {.name = "concealed text is drawn as blanks", .rows = 1, .cols = 20, .input = "\033[8mhidden\033[28m shown",
     .screen = {"hidden shown"}, .cursor = {0, 12}, .cells = {{0, 0, ""}, {0, 7, "s"}}},
    {.name = "SGR 38;5 without an index gives the default colour", .rows = 1, .cols = 10,
     .input = "\033[31m\033[38;5;mX", .screen = {"X"}, .cursor = {0, 1}, .cells = {{0, 0, "X"}}},

    // Resizing.
    {.name = "shrinking sends the rows above the cursor to the history", .rows = 4, .cols = 5,
     .input = "1\r\n2\r\n3\r\n4", .screen = {"3", "4"}, .cursor = {1, 1}, .history = {"1", "2"},
     .resize = {{2, 5}}},
    {.name = "shrinking drops the rows below the cursor first", .rows = 4, .cols = 5, .input = "1\r\n2",
     .screen = {"1", "2"}, .cursor = {1, 1}, .resize = {{2, 5}}},
    {.name = "growing takes rows back from the history", .rows = 3, .cols = 5, .input = "1\r\n2\r\n3\r\n4\r\n5",
     .screen = {"2", "3", "4", "5", "x"}, .cursor = {4, 1}, .history = {"1"}, .resize = {{5, 5}},
     .more = "\r\nx"},
    {.name = "narrowing moves a wide character cut at the new edge to the next row", .rows = 1, .cols = 5,
     .input = "ab\xe4\xbd\xa0", .screen = {"\xe4\xbd\xa0"}, .cursor = {0, 2}, .history = {"ab"},
     .resize = {{1, 3}}},
    {.name = "widening gives the new columns tab stops", .rows = 1, .cols = 4, .input = "ab",
     .screen = {"ab              x"}, .cursor = {0, 17}, .resize = {{1, 20}}, .more = "\r\t\tx"},
    {.name = "resizing on the alternate screen keeps the main one's history", .rows = 3, .cols = 4,
     .input = "1\r\n2\r\n3\033[?1049h", .screen = {"2", "3"}, .cursor = {1, 1}, .history = {"1"},
     .resize = {{2, 4}}, .more = "\033[?1049l"},
};

TEST(VtEmulator, Cases) {
  for (const Case& c : kCases) {
    // Each case runs on a fresh screen both ways, so any difference between whole and split input
    // fails under the case's name.
    check(c, false);
    check(c, true);
  }
}

// Lines of `cols` columns: "L0xxx...", "L1xxx...", up to L<n - 1>; each
// ended by CR LF, or all in one line that autowrap cuts.
std::string numbered_lines(int n, int cols, bool one_line) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    std::string line = "L" + std::to_string(i);
    // resize pads "L" and the number with x to exactly cols characters, so each line fills a whole
    // row; in one-line mode the pending wrap carries each next line to a new row instead of CR LF.
    line.resize(static_cast<std::size_t>(cols), 'x');
    out += line;
    if (!one_line) out += "\r\n";
  }
  return out;
}

// Resizes there and back with a full history bring back every line of the
// history and the screen, and the cursor, as they were: lines that a
// narrower width or a lower screen pushes past the history's capacity are
// kept until new output trims them.
TEST(VtEmulator, AResizeThereAndBackWithAFullHistoryLosesNoLine) {
  // One round trip: the sizes applied in turn, starting from and returning to 5 rows by 99
  // columns.
  struct Trip {
    std::string name;
    std::vector<std::pair<int, int>> sizes;  // rows, cols, in turn, ending at the start's size
  };
  const std::vector<Trip> trips = {
      {"narrower and back", {{5, 95}, {5, 99}}},
      {"lower and back", {{2, 99}, {5, 99}}},
      {"much narrower and lower, then back", {{3, 30}, {5, 99}}},
  };
  for (const bool one_line : {false, true}) {
    for (const Trip& trip : trips) {
      SCOPED_TRACE(trip.name + (one_line ? ", one long line" : ", separate lines"));
      TerminalScreen s(5, 99, {});
      // 4100 full-width lines on a five-row screen push far more rows than the history holds, so
      // it is full before any resize, as asserted below.
      s.process(numbered_lines(4100, 99, one_line));
      const std::vector<std::string> history = history_lines(s);
      const std::vector<std::string> screen = screen_rows(s);
      const auto cursor = s.cursor_position();
      ASSERT_EQ(history.size(), local_terminal::kScrollbackLines);
      for (const auto& [rows, cols] : trip.sizes) {
        s.set_size(static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(cols));
        // After each step the oldest history line reads as the first line cut to the current
        // width: at 95 columns its first 95 characters, at 99 substr returns it whole, so the line
        // is kept even when rewrapping pushes the history past its capacity.
        ASSERT_EQ(history_lines(s).front(), history.front().substr(0, static_cast<std::size_t>(cols)));
      }
      // Back at the start's size, history, screen and cursor must match what they were before the
      // trip.
      EXPECT_EQ(history_lines(s), history);
      EXPECT_EQ(screen_rows(s), screen);
      EXPECT_EQ(s.cursor_position(), cursor);
    }
  }
}

// Every cell of the history and the screen, as text, colours and attributes.
std::vector<std::string> all_cells(const TerminalScreen& s) {
  std::vector<std::string> out;
  const auto add_row = [&](const VtRow& row) {
    std::string line;
    for (int c = 0; c < s.cols(); ++c) {
      const VtCell& cell = row.cell(c);
      row.append_text(cell, line);
      // Unlike text_of, every column is listed, continuation cells included, with the raw colour
      // and attribute numbers, so a changed style or a moved half of a wide character shows.
      line += "/" + std::to_string(cell.fg) + "/" + std::to_string(cell.bg) + "/" + std::to_string(cell.attrs) + " ";
    }
    // The wrapped flag ends each row's line, so a round trip must also restore soft wraps.
    out.push_back(line + (row.wrapped ? "wrapped" : ""));
  };
  const VtScrollback& h = s.state().history();
  VtRow row;
  for (std::size_t back = h.size(); back > 0; --back) {
    h.decode(back, row, s.cols());
    add_row(row);
  }
  for (int r = 0; r < s.rows(); ++r) add_row(s.state().grid().row(r));
  return out;
}

// Narrower and back, styles, wide characters cut at the new edge, clusters
// and an erased background come back cell for cell, through the history.
TEST(VtEmulator, AWidthRoundTripKeepsEveryCell) {
  TerminalScreen s(2, 20, {});
  for (int i = 0; i < 3; ++i) {
    // Each line mixes a bold red word, two wide characters, a combining cluster and a blue
    // background that erase to end of line spreads to the row's end; on a two-row screen the three
    // CR LFs send earlier rows into the history.
    s.process("\033[1;31mred\033[0m \xe4\xbd\xa0\xe5\xa5\xbd e\xcc\x81 \033[44mblue\033[K\033[0m\r\n");
  }
  // Thirty green g's and a wide character wrap on the 20-column rows: twenty g's on one row, then
  // ten g's and the wide character on the next.
  s.process("\033[32m" + std::string(30, 'g') + "\xe4\xbd\xa0");
  const std::vector<std::string> before = all_cells(s);
  const auto cursor = s.cursor_position();
  // At seven columns "red", a space and the first wide character take columns 0 to 5, so the
  // second wide character would start on column 6, the last, and must move to the next row; three
  // columns still fits a two-column character.
  for (const int cols : {7, 3}) {
    s.set_size(2, static_cast<std::uint16_t>(cols));
    s.set_size(2, 20);
    EXPECT_EQ(all_cells(s), before) << cols;
    EXPECT_EQ(s.cursor_position(), cursor) << cols;
  }
}

// The lines kept past the capacity go with the next line of output.
TEST(VtEmulator, OutputTrimsAHistoryPastItsCapacity) {
  TerminalScreen s(5, 99, {});
  s.process(numbered_lines(4100, 99, false));
  // Narrowing from 99 to 95 rewraps every 99-character line into two rows, so the history holds
  // more than its capacity until output trims it.
  s.set_size(5, 95);
  ASSERT_GT(s.scrollback_available(), local_terminal::kScrollbackLines);
  s.process("more\r\n");
  const std::vector<std::string> history = history_lines(s);
  EXPECT_EQ(history.size(), local_terminal::kScrollbackLines);
  // After narrowing, the screen holds L4098 and L4099 as two rows each above the cursor's blank
  // row; "more" and CR LF scroll the first half of L4098 into the history, where it becomes the
  // newest line.
  EXPECT_EQ(history.back().substr(0, 6), "L4098x");
}

TEST(VtEmulator, TheScrolledBackViewHoldsItsPlaceAsOutputArrives) {
  TerminalScreen s(3, 10, {});
  // Ten lines on three rows leave line8, line9 and the blank cursor row on screen, and line0 to
  // line7 in the history.
  for (int i = 0; i < 10; ++i) s.process("line" + std::to_string(i) + "\r\n");
  // Two lines back the view's top row is line6, whose column 4 holds "6".
  s.set_scrollback(2);
  ASSERT_EQ(s.cell(0, 4).text, "6");
  // Two more lines push two rows into the history; the offset grows from 2 to 4 so the view still
  // starts at line6.
  s.process("more\r\nand more\r\n");
  EXPECT_EQ(s.scrollback(), 4u);
  EXPECT_EQ(s.cell(0, 4).text, "6");

  s.set_scrollback(0);  // the live view follows the output
  s.process("last\r\n");
  EXPECT_EQ(s.scrollback(), 0u);
}

TEST(VtEmulator, HistoryKeepsStylesWideAndCombiningCharacters) {
  TerminalScreen s(1, 8, {});
  // One row of eight columns: a bold red a, a wide character over columns 1 and 2, e with a
  // combining mark at 3 and one blue blank at 4; CR LF scrolls the row into the history.
  s.process("\033[1;31ma\033[0m\xe4\xbd\xa0" "e\xcc\x81\033[44m \033[0m\r\n");
  // One line back, so cell() now reads the row from the history.
  s.set_scrollback(1);
  EXPECT_EQ(s.cell(0, 0).text, "a");
  EXPECT_TRUE(s.cell(0, 0).bold);
  EXPECT_EQ(s.cell(0, 0).fg, Color::indexed(1));
  EXPECT_EQ(s.cell(0, 1).text, "\xe4\xbd\xa0");
  EXPECT_EQ(s.cell(0, 1).width, 2);
  EXPECT_TRUE(s.cell(0, 2).wide_continuation);
  EXPECT_EQ(s.cell(0, 3).text, "e\xcc\x81");
  EXPECT_EQ(s.cell(0, 4).bg, Color::indexed(4));
  // Only the blank written with the blue pen has that background; the untouched columns after it
  // come back with the default.
  EXPECT_EQ(s.cell(0, 5).bg, Color::reset());
}

TEST(VtEmulator, OnlyARealOscReachesTheTracker) {
  struct Probe {
    std::string bytes;
    std::string directory;  // the tracker's folder afterwards
    std::string row;
  };
  const std::vector<Probe> probes = {
      {"\033\033]7;file://h/a\a", "/a", ""},              // the second ESC starts the sequence afresh
      {"\033\xcf]7;file://h/b\a", "/start", "\xef\xbf\xbd]7;file://h/b"},  // not an OSC: text
      {"\033]7;file://h/c\033[1mx", "/c", "x"},           // ESC ends the string and starts a CSI
      {"\033]7;file://h/d\x18" "e", "/start", "e"},        // CAN cancels it
  };
  for (const Probe& p : probes) {
    ShellIntegrationTracker tracker;
    tracker.working_directory = "/start";
    // The tracker starts at "/start", so an unchanged folder afterwards shows the OSC never
    // reached it.
    TerminalScreen s(2, 30, tracker);
    s.process(p.bytes);
    EXPECT_EQ(s.hooks().working_directory, p.directory) << p.bytes;
    // Whatever did not belong to a real sequence is printed as text on row 0.
    EXPECT_EQ(text_of(s.state().grid().row(0), s.cols()), p.row) << p.bytes;
  }
}

// A cleared screen's rows go into the history in one batch: the same lines,
// counts and view as pushing them one by one, from an empty, a partly full
// and a full ring, with the view at the live screen, scrolled back, and at
// the oldest line.
TEST(VtScrollbackTest, AClearedScreensBatchIsTheRowsPushedOneByOne) {
  constexpr int kCols = 4;
  VtGrid grid(4, kCols);
  for (int r = 0; r < 4; ++r) {
    // Four rows of 'E' on a blue background, each marked as using all four columns.
    grid.row(r).clear(VtCell{'E', kDefaultColor, indexed_color(4), 0, 0});
    grid.row(r).set_used(kCols);
  }
  grid.row(1).at(0) = VtCell{'x', kDefaultColor, kDefaultColor, 0, 0};  // a row with a cell of its own
  grid.row(3).clear(VtCell{});                                           // and a plain blank one
  VtRow numbered;
  // The ring holds six lines: zero and two earlier lines leave room for the four pushed rows, five
  // and seven make the pushes drop the oldest lines.
  for (const int before : {0, 2, 5, 7}) {
    // View offsets at the live screen, one line back, and 99, beyond every line the ring can hold.
    for (const std::size_t view : {0, 1, 99}) {
      SCOPED_TRACE("lines before " + std::to_string(before) + ", view " + std::to_string(view));
      VtScrollback one_by_one(6);
      for (int i = 0; i < before; ++i) {
        numbered.clear(VtCell{});
        // Each earlier line carries its own digit, so a line that moved shows in the comparison.
        numbered.at(0) = VtCell{static_cast<char32_t>('0' + i), kDefaultColor, kDefaultColor, 0, 0};
        one_by_one.push(numbered, kCols);
      }
      // View and scroll state are set before the copy so both rings start identical.
      one_by_one.set_view_offset(view);
      one_by_one.set_scrolled(1);
      VtScrollback batch = one_by_one;
      for (int r = 0; r < 4; ++r) one_by_one.push(grid.row(r), kCols);
      // push_rows takes the grid's first four rows in one call; the other ring got the same rows
      // in the same order one at a time.
      batch.push_rows(grid, 4, kCols);

      EXPECT_EQ(batch.size(), one_by_one.size());
      EXPECT_EQ(batch.scrolled(), one_by_one.scrolled());
      EXPECT_EQ(batch.view_offset(), one_by_one.view_offset());
      // The generation must move the same way too, not only the content.
      EXPECT_EQ(batch.generation(), one_by_one.generation());
      VtRow a;
      VtRow b;
      for (std::size_t back = 1; back <= one_by_one.size(); ++back) {
        one_by_one.decode(back, a, kCols);
        batch.decode(back, b, kCols);
        // The columns in use are compared along with every cell.
        EXPECT_EQ(b.used(kCols), a.used(kCols)) << back;
        for (int c = 0; c < kCols; ++c) EXPECT_EQ(b.cell(c), a.cell(c)) << back << ":" << c;
      }
    }
  }
}

// A row comes back from the history cell for cell: runs of untouched blanks
// of every length around text, blanks and text in other pens, a wide and a
// combined character, and a row that ends in its fill.
TEST(VtScrollbackTest, ARowComesBackCellForCell) {
  constexpr int kCols = 40;
  const VtCell blue_blank{0, kDefaultColor, indexed_color(4), 0, 0};
  const auto text = [](char32_t ch, VtColor fg = kDefaultColor) { return VtCell{ch, fg, kDefaultColor, 0, 0}; };
  std::vector<VtRow> rows;
  // Gap 0 gives "ab" three times; gap 9 takes eleven columns per repeat, 33 of the 40; the loop
  // stops before a repeat would pass column 40.
  for (int gap = 0; gap <= 9; ++gap) {  // "a", `gap` untouched blanks, "b", and again
    VtRow& row = rows.emplace_back();
    int col = 0;
    for (int repeat = 0; repeat < 3 && col + gap + 2 <= kCols; ++repeat) {
      row.at(col++) = text('a');
      col += gap;
      // b takes colour index 0, 1 and 2 in turn, so the pen changes between runs.
      row.at(col++) = text('b', indexed_color(repeat));
    }
  }
  VtRow& mixed = rows.emplace_back();
  mixed.at(1) = text('x');
  // Two blanks with a blue background, unlike the untouched blanks around them.
  mixed.at(2) = blue_blank;
  mixed.at(3) = blue_blank;
  mixed.at(8) = text('y', indexed_color(2));
  // A blank with its own foreground, which must not come back as an untouched blank.
  mixed.at(9) = VtCell{0, indexed_color(2), kDefaultColor, 0, 0};
  // A wide character and its continuation cell, flagged kCellWide and kCellContinuation.
  mixed.at(10) = VtCell{0x4F60, kDefaultColor, kDefaultColor, kCellWide, 0};
  mixed.at(11) = VtCell{0, kDefaultColor, kDefaultColor, kCellContinuation, 0};
  mixed.at(12) = text('e');
  // The cluster's text is kept beside the cell, so the text comparison below checks it on top of
  // the cell comparison.
  mixed.set_cluster(12, "e\xcc\x81");
  mixed.at(20) = text('~');
  VtRow& filled = rows.emplace_back();
  // A row whose fill is the blue blank, with one cell written as that same blank, so the stored
  // row ends in its fill.
  filled.clear(blue_blank);
  filled.at(0) = text('z');
  filled.at(5) = blue_blank;

  // Capacity equals the number of rows, so none is dropped.
  VtScrollback history(rows.size());
  for (const VtRow& row : rows) history.push(row, kCols);
  VtRow back;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // decode(1) is the newest line, so row i is found rows.size() - i lines back.
    history.decode(rows.size() - i, back, kCols);
    for (int c = 0; c < kCols; ++c) {
      EXPECT_EQ(back.cell(c), rows[i].cell(c)) << "row " << i << ", column " << c;
      std::string want;
      std::string got;
      rows[i].append_text(rows[i].cell(c), want);
      back.append_text(back.cell(c), got);
      EXPECT_EQ(got, want) << "row " << i << ", column " << c;
    }
  }
}

// Every field of a cell, each away from its default, comes back from the
// history, and so do a fill with every field set, the columns in use and the
// wrap. (A field added to the cell stops the build in the history's code
// until its lines carry it; this test then wants it set here too.)
TEST(VtScrollbackTest, EveryFieldOfACellComesBack) {
  constexpr int kCols = 6;
  // A fill with every field away from its default: a character, an RGB foreground, an indexed
  // background and the kStyleMask attributes.
  const VtCell fill{0xB7, rgb_color(1, 2, 3), indexed_color(200), kStyleMask, 0};
  VtRow row;
  row.clear(fill);
  row.at(0) = VtCell{0xE9, rgb_color(10, 20, 30), rgb_color(40, 50, 60), kStyleMask, 0};
  // The assertion below shows the cluster sets cell 0's extra field, which the round trip must
  // therefore carry.
  row.set_cluster(0, "\xc3\xa9\xcc\x81");
  // A styled wide character and its continuation cell, with colours unlike the fill's.
  row.at(1) = VtCell{0x4F60, indexed_color(9), rgb_color(7, 8, 9), kStyleMask | kCellWide, 0};
  row.at(2) = VtCell{0, indexed_color(9), rgb_color(7, 8, 9), kStyleMask | kCellContinuation, 0};
  // Four of the six columns in use; the last two stay the fill.
  row.set_used(4);
  row.wrapped = true;
  ASSERT_NE(row.cell(0).extra, 0);

  VtScrollback history(1);
  history.push(row, kCols);
  VtRow back;
  history.decode(1, back, kCols);
  for (int c = 0; c < kCols; ++c) {
    EXPECT_EQ(back.cell(c), row.cell(c)) << c;
    std::string want;
    std::string got;
    row.append_text(row.cell(c), want);
    back.append_text(back.cell(c), got);
    EXPECT_EQ(got, want) << c;
  }
  // The fill, the column count in use and the wrap come back with the row itself.
  EXPECT_EQ(back.fill, fill);
  EXPECT_EQ(back.used(kCols), 4);
  EXPECT_TRUE(back.wrapped);
}

}  // namespace
}  // namespace mirelo::vt
