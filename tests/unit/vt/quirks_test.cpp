// Where the pane's emulator keeps the standard (ECMA-48, the DEC terminals,
// xterm, Unicode) and tmux 3.3a does not: one case for each departure that
// tests/vt_diff/QUIRKS.md lists, named by its words, showing the standard
// behaviour in a way that tmux's would fail. (Ill-formed UTF-8, a full
// reset on the alternate screen and a half of a wide character written over
// have theirs among the emulator's cases.) Every case runs with its bytes
// fed at once and one byte at a time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "local_terminal/terminal_screen.hpp"

namespace mirelo::vt {
namespace {

using local_terminal::TerminalScreen;
using tui::Color;

struct Quirk {
  std::string name;
  int rows;
  int cols;
  std::vector<std::string> input;  // in separate reads
  std::vector<std::string> screen;  // the top rows, trailing blanks trimmed; the rest must be blank
  std::pair<int, int> cursor;
  std::string state = "";  // "insert nowrap hidden appcursor origin region=T-B bold fg=N", those that hold
  std::string replies = "";
  std::vector<std::pair<int, int>> resize = {};  // rows, cols, in turn; after `input`
};

std::string row_text(const TerminalScreen& s, int r) {
  std::string out;
  for (int c = 0; c < s.cols(); ++c) {
    const local_terminal::ScreenCell cell = s.cell(r, c);
    if (cell.wide_continuation) continue;
    out += cell.text.empty() ? " " : cell.text;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The modes, the scroll region when it is not the whole screen, and the
// pen's bold and foreground when they are set.
std::string state_of(const TerminalScreen& s) {
  const VtState& st = s.state();
  std::string out;
  auto add = [&](bool on, const std::string& name) {
    if (!on) return;
    if (!out.empty()) out += ' ';
    out += name;
  };
  add(st.insert_mode(), "insert");
  add(!st.autowrap(), "nowrap");
  add(!st.cursor_visible(), "hidden");
  add(st.application_cursor(), "appcursor");
  add(st.origin_mode(), "origin");
  add(st.scroll_top() != 0 || st.scroll_bottom() != st.rows() - 1,
      "region=" + std::to_string(st.scroll_top() + 1) + "-" + std::to_string(st.scroll_bottom() + 1));
  add((st.pen().attrs & kAttrBold) != 0, "bold");
  add(st.pen().fg != kDefaultColor, "fg=" + std::to_string(color_index(st.pen().fg)));
  return out;
}

void check(const Quirk& q, bool bytewise) {
  SCOPED_TRACE(q.name + (bytewise ? " (one byte at a time)" : " (at once)"));
  TerminalScreen s(static_cast<std::uint16_t>(q.rows), static_cast<std::uint16_t>(q.cols), {});
  for (const std::string& read : q.input) {
    if (!bytewise) {
      s.process(read);
      continue;
    }
    for (char b : read) s.process(std::string_view(&b, 1));
  }
  for (const auto& [rows, cols] : q.resize) s.set_size(static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(cols));
  std::vector<std::string> screen;
  for (int r = 0; r < s.rows(); ++r) screen.push_back(row_text(s, r));
  std::vector<std::string> expected = q.screen;
  expected.resize(static_cast<std::size_t>(s.rows()));
  EXPECT_EQ(screen, expected);
  EXPECT_EQ(s.cursor_position(), q.cursor);
  EXPECT_EQ(state_of(s), q.state);
  EXPECT_EQ(s.hooks().replies, q.replies);
}

const std::string kWide = "\xe4\xbd\xa0\xe5\xa5\xbd";  // two wide characters, 4 columns
const std::string kJoiner = "\xe2\x80\x8d";
const std::string kEAcute = "\xc3\xa9";

const std::vector<Quirk> kQuirks = {
    {.name = "IL and DL put the cursor in the first column", .rows = 5, .cols = 6,
     .input = {"1\r\n2\r\n3\r\n4\r\n5\033[2;4r\033[3;3H\033[L\033[2;4H\033[M"}, .screen = {"1", "", "3", "", "5"},
     .cursor = {1, 0}, .state = "region=2-4"},
    {.name = "IL and DL do nothing outside the scroll region", .rows = 5, .cols = 6,
     .input = {"1\r\n2\r\n3\r\n4\r\n5\033[1;3r\033[4;3H\033[L\033[5;3H\033[M"},
     .screen = {"1", "2", "3", "4", "5"}, .cursor = {4, 2}, .state = "region=1-3"},
    {.name = "CHT, HPR and VPR move the cursor as ECMA-48 says", .rows = 3, .cols = 20,
     .input = {"a\033[2Ib\r\033[3ac\033[2ed"}, .screen = {"a  c            b", "", "    d"}, .cursor = {2, 5}},
    {.name = "DECSTR resets the modes, the pen, the scroll region and the saved cursor", .rows = 4, .cols = 6,
     .input = {"ab\033[4h\033[?7l\033[?25l\033[?1h\033[?6h\033[1;31m\033[2;3r\033[2;3H\0337\033[!p\0338x"},
     .screen = {"xb"}, .cursor = {0, 1}},
    {.name = "a resize on the alternate screen cuts its rows at the new width", .rows = 2, .cols = 10,
     .input = {"\033[?1049hALTERNATE1\r\nsecond row"}, .screen = {"ALTER", "secon"}, .cursor = {1, 5},
     .resize = {{2, 5}, {2, 10}}},
    {.name = "DECSTBM reads a 0 margin as the default", .rows = 4, .cols = 6, .input = {"\033[2;0r"},
     .screen = {}, .cursor = {0, 0}, .state = "region=2-4"},
    {.name = "DECSTBM in origin mode puts the cursor at the region's top", .rows = 4, .cols = 6,
     .input = {"\033[?6h\033[2;3rx"}, .screen = {"", "x"}, .cursor = {1, 1}, .state = "origin region=2-3"},
    {.name = "ICH with a count that reaches the row's end blanks the row from the cursor", .rows = 2, .cols = 10,
     .input = {"0123456789\033[1;3H\033[8@\r\n0123456789\033[2;3H\033[99@"}, .screen = {"01", "01"},
     .cursor = {1, 2}},
    {.name = "ICH with a count past half of the remaining cells moves the rest and blanks the gap", .rows = 2,
     .cols = 10, .input = {"0123456789\033[1;3H\033[5@\r\n0123456789\033[2;3H\033[7@"},
     .screen = {"01     234", "01       2"}, .cursor = {1, 2}},
    {.name = "a zero width joiner joins the character after it also in another read", .rows = 1, .cols = 10,
     .input = {"a" + kJoiner, kEAcute + "x"}, .screen = {"a" + kJoiner + kEAcute + "x"}, .cursor = {0, 2}},
    {.name = "a cursor position report while a wrap is pending gives the last column", .rows = 2, .cols = 10,
     .input = {"0123456789\033[6n"}, .screen = {"0123456789"}, .cursor = {0, 9}, .replies = "\033[1;10R"},
    {.name = "a DCS string ends at CAN, SUB, or an ESC followed by anything but ESC or backslash", .rows = 3,
     .cols = 10, .input = {"a\033Pq\033[31mX\033\\b|\r\nc\033Pq\x18Y\033\\d|\r\ne\033Pq\x1aZ\033\\f|"},
     .screen = {"aXb|", "cYd|", "eZf|"}, .cursor = {2, 4}, .state = "fg=1"},
    {.name = "one half of a wide character erased blanks the other half", .rows = 1, .cols = 8,
     .input = {kWide + "\033[1;2H\033[X"}, .screen = {"  \xe5\xa5\xbd"}, .cursor = {0, 1}},
    {.name = "one half of a wide character reached by an insertion blanks the other half", .rows = 1, .cols = 8,
     .input = {kWide + "\033[1;2H\033[@"}, .screen = {"   \xe5\xa5\xbd"}, .cursor = {0, 1}},
    {.name = "one half of a wide character reached by a deletion blanks the other half", .rows = 1, .cols = 8,
     .input = {kWide + "\033[1;2H\033[P"}, .screen = {" \xe5\xa5\xbd"}, .cursor = {0, 1}},
};

TEST(VtQuirks, TheStandardWhereTmuxDeparts) {
  for (const Quirk& q : kQuirks) {
    check(q, false);
    check(q, true);
  }
}

}  // namespace
}  // namespace mirelo::vt
