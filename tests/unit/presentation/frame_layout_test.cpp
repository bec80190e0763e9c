/*
 * Tests the layout arithmetic of the frame: the status line's row count, the split between chat
 * and terminal panes, and the terminal's inner cell area and minimum size.
 */
#include "presentation/frame_layout.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace mirelo::presentation {
namespace {

using tui::Rect;

// Empty text takes 0 rows and any other text at least 1, with a cap of 3. Four columns are taken
// before wrapping, so width 9 leaves 5 columns, the six words wrap to six lines, and the result is
// clamped to 3.
TEST(StatusHeight, IsClampedToThreeRows) {
  EXPECT_EQ(status_height("", 100), 0);
  EXPECT_EQ(status_height("Sent", 100), 1);
  EXPECT_EQ(status_height("\x1b", 100), 1);  // cleaned to nothing, still one row
  EXPECT_EQ(status_height("Sent", 4), 1);    // no columns to wrap into
  EXPECT_EQ(status_height("a\nb", 100), 2);
  EXPECT_EQ(status_height("a\nb\nc\nd\ne", 100), 3);
  EXPECT_EQ(status_height("one two three four five six", 4 + 5), 3);  // wraps to six lines
}

// At 105 columns or fewer the panes stack, with the chat taking 11 of 20 rows and the terminal the
// 9 below from row 16. At 106 they sit side by side: 58% of 106 is 61.48, truncated to 61, so the
// terminal starts at 2 + 61 = 63 with the remaining 45 columns.
TEST(SplitChatTerminal, StacksUpTo105ColumnsAndSitsBesideBeyond) {
  auto [chat, term] = split_chat_terminal(Rect{2, 5, 105, 20});
  EXPECT_EQ(chat, (Rect{2, 5, 105, 11}));  // 55 % of 20
  EXPECT_EQ(term, (Rect{2, 16, 105, 9}));
  std::tie(chat, term) = split_chat_terminal(Rect{2, 5, 106, 20});
  EXPECT_EQ(chat, (Rect{2, 5, 61, 20}));  // 58 % of 106 = 61.48
  EXPECT_EQ(term, (Rect{63, 5, 45, 20}));
}

TEST(TerminalPaneSize, ShortPanesLoseTwoRowsAndTinyScreensGiveOne) {
  // Height 9 insets 2 columns on each side and 1 row at top and bottom. Height 10 moves the top
  // down 3 and leaves 5 rows.
  EXPECT_EQ(terminal_cell_area(Rect{10, 20, 30, 9}), (Rect{12, 21, 26, 7}));
  EXPECT_EQ(terminal_cell_area(Rect{10, 20, 30, 10}), (Rect{12, 23, 26, 5}));
  // Pane sizes never fall below 1 by 1, even for a zero-sized area.
  EXPECT_EQ(terminal_pane_size("", 3, 3), (std::pair<std::uint16_t, std::uint16_t>{1, 1}));
  EXPECT_EQ(terminal_pane_size("", 0, 0), (std::pair<std::uint16_t, std::uint16_t>{1, 1}));
}

}  // namespace
}  // namespace mirelo::presentation
