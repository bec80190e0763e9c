/*
 * Checks the full-screen message reader by drawing a `ReadableItem` into a fresh buffer and
 * reading back its rows. `item_of` builds a body of numbered lines, so each body row can be
 * matched to the line it should show. `draw` renders at a given size, scroll offset and anchoring,
 * and also asserts that no cursor was placed. `Reader` pulls out the text between the box's side
 * borders, and the tests compare rows after `trimmed` strips trailing spaces.
 */
#include "ui/reader_view.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/chat_records.hpp"
#include "support/test_palette.hpp"
#include "tui/buffer.hpp"
#include "tui/frame.hpp"
#include "ui/message_lines.hpp"

namespace mirelo::ui {
namespace {

using tui::Rect;

const ThemePalette kPalette = testing::distinct_palette();

// An item whose body is `lines` lines "L01", "L02", ...
app::ReadableItem item_of(int lines, bool is_private = false) {
  app::ReadableItem item;
  item.id = is_private ? "ai:7" : "41";
  item.sender = "Brin";
  item.created_at = "2026-10-15T14:20:00+00:00";
  item.raw = nlohmann::json::object();
  item.is_private = is_private;
  // Only lines after the first get a leading newline, so three lines give "L01\nL02\nL03" with no
  // trailing newline.
  for (int i = 1; i <= lines; ++i) item.text += fmt::format("{}L{:02}", i == 1 ? "" : "\n", i);
  return item;
}

struct Reader {
  tui::Buffer buffer;
  std::uint16_t width;

  // The text of row y between the box's borders and free columns.
  std::string content_row(std::uint16_t y) const {
    std::string row = buffer.row_text(y);
    // Row layout: " │ " + content + " │ " (single-width borders).
    const std::string border = "\u2502";
    const std::size_t start = row.find(border);
    const std::size_t end = row.rfind(border);
    // Skips the left border and one padding space, then drops both padding spaces. For " │ abc │ "
    // (3-byte border) start is 1 and end is 9, so this is substr(5, 3) = "abc".
    return row.substr(start + border.size() + 1, end - start - border.size() - 2);
  }
  // Body row 0 is screen row 4, because row 2 holds the header and row 3 is left blank.
  std::string body_row(std::uint16_t r) const { return content_row(static_cast<std::uint16_t>(4 + r)); }
};

Reader draw(std::uint16_t w, std::uint16_t h, std::uint16_t scroll, bool at_bottom, const app::ReadableItem& item) {
  Reader r{tui::Buffer(Rect{0, 0, w, h}), w};
  tui::Frame frame(r.buffer);
  draw_message_reader(frame, scroll, at_bottom, item, kPalette);
  // The reader is read-only, so every draw must leave the frame without a cursor.
  EXPECT_FALSE(frame.cursor().has_value());
  return r;
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(MessageReader, DrawsTheBoxHeaderAndBody) {
  const Reader r = draw(60, 18, 0, false, item_of(3));
  EXPECT_EQ(r.buffer.row_text(0), std::string(60, ' '));
  EXPECT_TRUE(r.buffer.row_text(1).starts_with(" \u256d Message \u00b7 Esc back \u2500"));
  EXPECT_EQ(r.buffer.cell(1, 1).fg, kPalette.accent);
  EXPECT_EQ(r.buffer.cell(58, 16).symbol, "\u256f");
  EXPECT_EQ(r.buffer.cell(30, 8).bg, kPalette.panel);
  // Header on the first inner row, one column in: the id shows.
  EXPECT_EQ(trimmed(r.content_row(2)), "Brin  14:20  #41");
  EXPECT_EQ(r.buffer.cell(3, 2).fg, kPalette.accent);
  EXPECT_EQ(trimmed(r.content_row(3)), "");
  EXPECT_EQ(trimmed(r.body_row(0)), "L01");
  EXPECT_EQ(trimmed(r.body_row(2)), "L03");
  // A private answer's header hides the id.
  EXPECT_EQ(trimmed(draw(60, 18, 0, false, item_of(3, true)).content_row(2)), "Brin \u00b7 Only you  14:20");
}

TEST(MessageReader, ScrollsThroughALongBody) {
  const app::ReadableItem item = item_of(30);
  // On an 18-row screen the body has 10 rows, 54 columns.
  ASSERT_EQ(message_body_lines(item, kPalette, 54).size(), 30u);
  struct Case {
    std::uint16_t scroll;
    bool at_bottom;
    int first;
    const char* footer;
  };
  // Ten of the 30 lines fit, so the largest offset is 20. Unanchored, scroll counts from the top:
  // 5 shows 6–15 and 99 clamps to 21–30. Anchored at the bottom it counts up from the end: 5 gives
  // 30−10−5 = 15 lines skipped, so 16–25, and 99 clamps to the top, 1–10.
  for (const Case& c : {Case{5, false, 6, "6\u201315 / 30"}, Case{5, true, 16, "16\u201325 / 30"},
                        Case{99, false, 21, "21\u201330 / 30"}, Case{99, true, 1, "1\u201310 / 30"},
                        Case{0, true, 21, "21\u201330 / 30"}, Case{0, false, 1, "1\u201310 / 30"}}) {
    const Reader r = draw(60, 18, c.scroll, c.at_bottom, item);
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(trimmed(r.body_row(static_cast<std::uint16_t>(i))), fmt::format("L{:02}", c.first + i))
          << c.scroll << (c.at_bottom ? " anchored" : "");
    }
    // Row 14 is the footer row on an 18-row screen, after the ten body rows at 4–13.
    const std::string footer = trimmed(r.content_row(14));
    EXPECT_TRUE(footer.ends_with(c.footer)) << footer;
  }
}

// With 4 lines and 10 rows there is nothing to scroll, so offset 7 is ignored in both anchoring
// modes.
TEST(MessageReader, AShortBodyAlwaysStartsAtItsFirstLine) {
  for (bool at_bottom : {false, true}) {
    const Reader r = draw(60, 18, 7, at_bottom, item_of(4));
    EXPECT_EQ(trimmed(r.body_row(0)), "L01");
    EXPECT_EQ(trimmed(r.body_row(3)), "L04");
    EXPECT_EQ(trimmed(r.body_row(4)), "");
    EXPECT_TRUE(r.content_row(14).ends_with("1\u20134 / 4")) << r.content_row(14);
  }
}

TEST(MessageReader, FooterHintFitsTheWidth) {
  // The right part is as wide as the position text's bytes (the en dash
  // takes three), the left part the rest of the screen's width − 6.
  struct Case {
    std::uint16_t width;
    const char* hint;
  };
  // Below 70 columns only the short hint fits; at 70 the labelled one does.
  for (const Case& c : {Case{60, "PgUp/PgDn  Home/End"}, Case{69, "PgUp/PgDn  Home/End"},
                        Case{70, "\u2191\u2193 scroll  PgUp/PgDn page  Home/End"}}) {
    const Reader r = draw(c.width, 18, 0, false, item_of(1));
    const std::string footer = r.content_row(14);
    EXPECT_TRUE(footer.starts_with(std::string(c.hint) + "  ")) << c.width << ": " << footer;
    EXPECT_TRUE(footer.ends_with("1\u20131 / 1")) << footer;
    EXPECT_EQ(r.buffer.cell(3, 14).fg, kPalette.muted);
    // The position text at the right end of the footer is also drawn muted.
    EXPECT_EQ(r.buffer.cell(static_cast<std::uint16_t>(c.width - 5), 14).fg, kPalette.muted);
  }
}

}  // namespace
}  // namespace mirelo::ui
