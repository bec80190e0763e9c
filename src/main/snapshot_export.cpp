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
  if (symbol.find_first_of("&<>") == std::string_view::npos) {
    out += symbol;
    return;
  }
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

// The part of an element between its width and its symbol, kept for the
// last look seen: neighbouring cells mostly share their colours and weight.
class StyleText {
 public:
  const std::string& of(const tui::Cell& cell) {
    const tui::Modifiers shown = cell.modifiers & (tui::kBold | tui::kItalic);
    if (!valid_ || cell.fg != fg_ || cell.bg != bg_ || shown != modifiers_) {
      fg_ = cell.fg;
      bg_ = cell.bg;
      modifiers_ = shown;
      valid_ = true;
      text_ = "ch;color:";
      append_color(text_, fg_);
      text_ += ";background:";
      append_color(text_, bg_);
      text_ += (shown & tui::kBold) != 0 ? ";font-weight:bold" : ";font-weight:normal";
      text_ += (shown & tui::kItalic) != 0 ? ";font-style:italic\">" : ";font-style:normal\">";
    }
    return text_;
  }

 private:
  tui::Color fg_, bg_;
  tui::Modifiers modifiers_ = 0;
  bool valid_ = false;
  std::string text_;
};

void append_element(std::string& out, StyleText& style, const tui::Cell& cell, std::uint16_t step) {
  out += "<span style=\"width:";
  out += static_cast<char>('0' + step);  // a step is 1 or 2 columns
  out += style.of(cell);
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
  StyleText style;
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
        append_element(out, style, cell, step);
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
