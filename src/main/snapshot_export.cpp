#include "main/snapshot_export.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "tui/grapheme.hpp"

namespace mirelo {
namespace {

constexpr std::string_view kPageHead1 =
    "<!doctype html><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\">"
    "<title>Mirelo Workbench Edition terminal</title><style>body{margin:0;padding:24px;background:";
constexpr std::string_view kPageHead2 =
    "}pre{font:16px/1.3 ui-monospace,SFMono-Regular,Menlo,Consolas,monospace;white-space:pre;margin:0;"
    "width:max-content}span{display:inline-block;height:1.3em;vertical-align:top}</style><pre>";
constexpr std::string_view kPageEnd = "</pre>";

// "#rrggbb" for an RGB colour; "inherit" for the default, named and indexed ones.
void append_color(std::string& out, const tui::Color& color) {
  if (color.kind != tui::Color::Kind::Rgb) {
    out += "inherit";
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  const std::array<char, 7> text = {'#',
                                    kHex[color.r >> 4], kHex[color.r & 15],
                                    kHex[color.g >> 4], kHex[color.g & 15],
                                    kHex[color.b >> 4], kHex[color.b & 15]};
  out.append(text.data(), text.size());
}

// "&" first, so that no entity is escaped twice; quotation marks stay.
void append_escaped(std::string& out, std::string_view symbol) {
  for (char c : symbol) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
}

// Columns the symbol takes from column x of a row `width` wide: its display
// width (at least 1), cut at the row's end.
std::uint16_t step_width(const tui::Cell& cell, std::uint16_t x, std::uint16_t width) {
  const std::uint16_t w = std::max<std::uint16_t>(tui::cluster_width(cell.symbol.str()), 1);
  return std::min<std::uint16_t>(w, static_cast<std::uint16_t>(width - x));
}

void append_element(std::string& out, const tui::Cell& cell, std::uint16_t step) {
  out += "<span style=\"width:";
  out += static_cast<char>('0' + step);  // a step is 1 or 2 columns
  out += "ch;color:";
  append_color(out, cell.fg);
  out += ";background:";
  append_color(out, cell.bg);
  out += (cell.modifiers & tui::kBold) != 0 ? ";font-weight:bold" : ";font-weight:normal";
  out += (cell.modifiers & tui::kItalic) != 0 ? ";font-style:italic\">" : ";font-style:normal\">";
  append_escaped(out, cell.symbol.str());
  out += "</span>";
}

}  // namespace

void render_snapshot_pieces(const tui::Buffer& buffer, std::uint16_t width, std::uint16_t height,
                            tui::Color background, bool html, const std::function<bool(std::string_view)>& sink) {
  // One piece is handed over once it passes this size; its memory is reused
  // for the next one.
  constexpr std::size_t kPieceSize = 64 * 1024;
  std::string out;
  out.reserve(kPieceSize + 4096);
  const tui::Rect area = buffer.area();
  if (html) {
    out += kPageHead1;
    append_color(out, background);
    out += kPageHead2;
  }
  for (std::uint16_t row = 0; row < height; ++row) {
    const auto y = static_cast<std::uint16_t>(area.y + row);
    for (std::uint16_t col = 0; col < width;) {
      const tui::Cell& cell = buffer.cell(static_cast<std::uint16_t>(area.x + col), y);
      const std::uint16_t step = step_width(cell, col, width);
      if (html) {
        append_element(out, cell, step);
      } else {
        out += cell.symbol.str();
      }
      col = static_cast<std::uint16_t>(col + step);
      if (out.size() >= kPieceSize) {
        if (!sink(out)) return;
        out.clear();
      }
    }
    out += '\n';
  }
  if (html) out += kPageEnd;
  sink(out);
}

std::string render_snapshot(const tui::Buffer& buffer, std::uint16_t width, std::uint16_t height,
                            tui::Color background, bool html) {
  std::string text;
  render_snapshot_pieces(buffer, width, height, background, html, [&](std::string_view piece) {
    text += piece;
    return true;
  });
  return text;
}

}  // namespace mirelo
