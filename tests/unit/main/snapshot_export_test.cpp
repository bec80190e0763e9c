/*
 * Tests `render_snapshot`, which walks a `tui::Buffer` row by row and emits either the plain
 * symbols or an HTML page with one styled span per walked cell. The page background comes from the
 * given color, and a wide cluster is emitted once, covering its extra column.
 */
#include "main/snapshot_export.hpp"

#include <gtest/gtest.h>

#include <string>

#include "presentation/palette.hpp"
#include "tui/buffer.hpp"

namespace mirelo {
namespace {

using tui::Color;
using tui::Rect;

// The background `#0a0b0c` here is the `Color::rgb(10, 11, 12)` passed in the HTML test.
constexpr std::string_view kHead =
    "<!doctype html><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\">"
    "<title>Mirelo Workbench Edition terminal</title><style>body{margin:0;padding:24px;background:#0a0b0c"
    "}pre{font:16px/1.3 ui-monospace,SFMono-Regular,Menlo,Consolas,monospace;white-space:pre;margin:0;"
    "width:max-content}span{display:inline-block;height:1.3em;vertical-align:top}</style><pre>";

// Builds one expected span: its width is in character cells, and the colors, weight and slant are
// written as CSS values.
std::string element(int width, std::string_view fg, std::string_view bg, std::string_view weight,
                    std::string_view slant, std::string_view text) {
  return "<span style=\"width:" + std::to_string(width) + "ch;color:" + std::string(fg) + ";background:" +
         std::string(bg) + ";font-weight:" + std::string(weight) + ";font-style:" + std::string(slant) + "\">" +
         std::string(text) + "</span>";
}

// Plain output does no escaping and ends every row with a line feed. A wide symbol takes two
// columns, so `👍x` leaves three blank cells in a six-column row, and a wide symbol in the last
// column is still emitted.
TEST(RenderSnapshot, PlainTextIsTheRowsSymbolsUnescaped) {
  tui::Buffer buffer(Rect{0, 0, 6, 3});
  buffer.set_string(0, 0, "a<&\">b");
  buffer.set_string(0, 1, "\U0001F44Dx");  // a wide cluster is taken once
  buffer.cell(5, 2).set_symbol("\u65e5");   // a wide cluster in the last column
  EXPECT_EQ(render_snapshot(buffer, 6, 3, Color::rgb(1, 2, 3), false),
            "a<&\">b\n\U0001F44Dx   \n     \u65e5\n");
}

// The characters `<`, `&` and `>` are escaped but the double quote is not. Unset colors and an
// indexed color become `inherit`, underline is not written, and the wide emoji's span has width 2
// and skips the cell it covers.
TEST(RenderSnapshot, HtmlPageHasOneElementPerWalkedCell) {
  tui::Buffer buffer(Rect{0, 0, 4, 2});
  buffer.set_string(0, 0, "<&", tui::Style().fg_color(Color::rgb(0xAB, 0x0C, 0xFF)).bg_color(Color::rgb(0, 0, 0)));
  buffer.cell(2, 0).set_symbol(">").set_style(tui::Style().with(tui::kBold | tui::kItalic));
  buffer.cell(3, 0).set_symbol("\"").set_style(tui::Style().fg_color(Color::indexed(3)).with(tui::kUnderlined));
  buffer.set_string(0, 1, "\U0001F44D", tui::Style().with(tui::kItalic));
  buffer.cell(3, 1).set_symbol("\u65e5");

  const std::string want = std::string(kHead) +
                           element(1, "#ab0cff", "#000000", "normal", "normal", "&lt;") +
                           element(1, "#ab0cff", "#000000", "normal", "normal", "&amp;") +
                           element(1, "inherit", "inherit", "bold", "italic", "&gt;") +
                           element(1, "inherit", "inherit", "normal", "normal", "\"") + "\n" +
                           element(2, "inherit", "inherit", "normal", "italic", "\U0001F44D") +
                           element(1, "inherit", "inherit", "normal", "normal", " ") +
                           element(1, "inherit", "inherit", "normal", "normal", "\u65e5") + "\n</pre>";
  EXPECT_EQ(render_snapshot(buffer, 4, 2, Color::rgb(10, 11, 12), true), want);
}

TEST(RenderSnapshot, PageBackgroundIsTheThemesBackground) {
  tui::Buffer buffer(Rect{0, 0, 1, 1});
  EXPECT_NE(render_snapshot(buffer, 1, 1, palette_for(Theme::Dusk).background, true)
                .find("background:#141a17}pre{"),
            std::string::npos);
  EXPECT_NE(render_snapshot(buffer, 1, 1, palette_for(Theme::Daylight).background, true)
                .find("background:#ebeade}pre{"),
            std::string::npos);
  // A page background that is not RGB inherits too.
  EXPECT_NE(render_snapshot(buffer, 1, 1, Color::reset(), true).find("background:inherit}pre{"), std::string::npos);
}

}  // namespace
}  // namespace mirelo
