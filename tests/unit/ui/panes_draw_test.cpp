/*
 * Draws the conversation list and the chat pane into a buffer sized to the given area. It then
 * checks whole rows of text, cell colours and the layout that draw_chat_pane returns. Each draw
 * helper replaces the buffer first, so rows reflect only the latest call. The last test passes
 * escape sequences plus C0 and C1 control characters through a message and checks that no control
 * byte reaches a cell.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "support/test_palette.hpp"
#include "tui/buffer.hpp"
#include "tui/frame.hpp"
#include "ui/panes.hpp"

namespace mirelo::ui {
namespace {

using nlohmann::json;

const ThemePalette kPalette = testing::distinct_palette();

struct DrawFixture : ::testing::Test {
  app::App app{"Ann", false};
  tui::Buffer buffer;
  void draw_list(tui::Rect area, bool side_pane) {
    buffer = tui::Buffer(area);
    tui::Frame frame(buffer);
    draw_conversations_pane(frame, app, area, kPalette, side_pane);
  }
  ChatPaneLayout draw_chat(tui::Rect area) {
    buffer = tui::Buffer(area);
    tui::Frame frame(buffer);
    return draw_chat_pane(frame, app, area, kPalette, false);
  }
  std::string row(std::uint16_t y) { return buffer.row_text(y); }
  void add_conversations(int count) {
    // Ids and titles count from 0, so entry i is titled Ci.
    for (int i = 0; i < count; ++i) app.conversations.push_back(json{{"id", std::to_string(i)}, {"title", "C" + std::to_string(i)}});
  }
};

TEST_F(DrawFixture, ConversationListScrollsToKeepTheSelectionLowest) {
  add_conversations(10);
  app.selected_conversation = 7;
  draw_list({0, 0, 30, 20}, true);
  // Inner 29 × 20: title on row 1, hints on rows 16 to 18, entries two rows apart from row 3.
  EXPECT_EQ(row(1), "  CONVERSATIONS              │");
  // Six entries fit between rows 3 and 13, and the selected C7 must be lowest, so the list starts
  // at C2.
  EXPECT_EQ(row(3), "  # C2                       │");
  EXPECT_EQ(row(11), "  # C6                       │");
  EXPECT_EQ(row(13), "  › # C7                     │");
  EXPECT_EQ(row(15), "                             │");
  EXPECT_EQ(row(16), "  [Tab] focus                │");
  EXPECT_EQ(row(18), "  [Enter] open               │");
  EXPECT_EQ(row(19), "                             │");
  // The selected row has the selection background at columns 1 and 27 and an accent, non-bold
  // title while the list is unfocused; column 29 holds the side border.
  EXPECT_EQ(buffer.cell(1, 13).bg, kPalette.selection);
  EXPECT_EQ(buffer.cell(27, 13).bg, kPalette.selection);
  EXPECT_EQ(buffer.cell(4, 13).fg, kPalette.accent);
  EXPECT_FALSE(buffer.cell(4, 13).modifiers & tui::kBold);
  EXPECT_EQ(buffer.cell(4, 11).fg, kPalette.foreground);
  EXPECT_EQ(buffer.cell(2, 1).fg, kPalette.muted);
  EXPECT_EQ(buffer.cell(29, 0).fg, kPalette.border);

  // A short list window: consecutive rows, one hint row.
  draw_list({0, 0, 20, 10}, false);
  // Without the side pane there is no border, the title sits on row 0 and entries start at row 2;
  // five fit, so C3 to C7 show.
  EXPECT_EQ(row(0), " CONVERSATIONS      ");
  EXPECT_EQ(row(2), "  # C3              ");
  EXPECT_EQ(row(6), "  › # C7            ");
  EXPECT_EQ(row(7), "                    ");
  EXPECT_EQ(row(8), " [Tab] chats        ");
}

TEST_F(DrawFixture, FocusedListHighlightsTitleAndSelection) {
  add_conversations(2);
  app.list_focused = true;
  draw_list({0, 0, 30, 20}, true);
  // Focus turns the title accent and makes the marked entry bold, here C0's title on row 3, with
  // C1 below it left plain.
  EXPECT_EQ(buffer.cell(2, 1).fg, kPalette.accent);
  EXPECT_TRUE(buffer.cell(4, 3).modifiers & tui::kBold);
  EXPECT_EQ(row(5), "  # C1                       │");
}

TEST_F(DrawFixture, ChatTitleAndTag) {
  draw_chat({0, 0, 60, 20});
  // The tag is right-aligned with two spaces of margin, and a full-width accent rule fills row 2.
  EXPECT_EQ(row(1), "  Conversations                                    [Smart]  ");
  std::string rule;
  for (int i = 0; i < 60; ++i) rule += "─";
  EXPECT_EQ(row(2), rule);
  EXPECT_EQ(buffer.cell(0, 2).fg, kPalette.accent);
  EXPECT_EQ(row(5), "  No conversations yet.                                     ");

  // The title shows as # Vault[1m, with one # prefix and no escape byte, and private mode gives
  // the Encrypted tag.
  app.conversations = {json{{"id", "v"}, {"title", "## Vault\x1b[1m"}, {"mode", "private"}}};
  ChatPaneLayout layout = draw_chat({0, 0, 60, 20});
  EXPECT_EQ(row(1), "  # Vault[1m                                   [Encrypted]  ");
  EXPECT_EQ(layout.title_rule_y, 2);
  EXPECT_EQ(layout.composer.y + layout.composer.height, 20);

  app.selected_conversation = 3;
  draw_chat({0, 0, 60, 6});  // below 7 rows: one title row, no rule
  EXPECT_EQ(row(0), "  # A little room to think.                        [Smart]  ");
}

TEST_F(DrawFixture, HostileMessageReachesTheScreenClean) {
  app.user_id = "1";
  app.conversations = {json{{"id", "c"}, {"title", "Ops"}}};
  app.conversation_sync["c"].loaded = true;
  app.conversation_sync["c"].messages.insert_or_assign(1, json{
      {"sender", {{"id", 2}, {"display_name", "Eve\x1b]2;pwned\x07"}}},
      {"text", "one\x1b[2J\x1b[H\rtwo\u009b6n\u0090q\u009c three\x08!"},
      {"created_at", "2024-05-01T14:03:00Z"},
  });
  draw_chat({0, 0, 60, 20});
  for (const tui::Cell& cell : buffer.content()) {
    // This byte check alone would pass U+009B and U+0090, whose UTF-8 bytes are all 0x80 or above,
    // so the next two lines reject them as whole symbols.
    for (unsigned char c : cell.symbol.str()) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << int(c);
    EXPECT_NE(cell.symbol.str(), "\u009b");
    EXPECT_NE(cell.symbol.str(), "\u0090");
  }
  std::string screen;
  for (const std::string& line : buffer.lines()) screen += line + "\n";
  // Only the control characters go; the printable bytes of each sequence stay in place.
  EXPECT_NE(screen.find("Eve]2;pwned  14:03"), std::string::npos) << screen;
  EXPECT_NE(screen.find("one[2J[Htwo6nq three!"), std::string::npos) << screen;
}

}  // namespace
}  // namespace mirelo::ui
