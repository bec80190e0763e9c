#pragma once

#include <cstdint>
#include <string_view>

#include "tui/buffer.hpp"
#include "tui/rect.hpp"
#include "tui/style.hpp"
#include "tui/text.hpp"

namespace mirelo::tui {

// Which sides of a block carry a border (bits, combine with |).
enum Borders : std::uint8_t {
  kBorderNone = 0,
  kBorderTop = 1 << 0,
  kBorderRight = 1 << 1,
  kBorderBottom = 1 << 2,
  kBorderLeft = 1 << 3,
  kBorderAll = kBorderTop | kBorderRight | kBorderBottom | kBorderLeft,
};

enum class BorderType : std::uint8_t { Plain, Rounded };

// The six symbols of a border set.
struct BorderSet {
  std::string_view horizontal, vertical, top_left, top_right, bottom_left, bottom_right;
  static BorderSet of(BorderType type);
};

// A frame around an area: borders on any subset of sides (plain ─│┌┐└┘ or
// rounded ╭╮╰╯), a title on the top row and a fill style. The fill sets
// colours and modifiers over the whole area and leaves the symbols alone.
class Block {
 public:
  Block() = default;

  Block& borders(std::uint8_t sides) & { borders_ = sides; return *this; }
  Block&& borders(std::uint8_t sides) && { return std::move(borders(sides)); }
  Block& border_type(BorderType type) & { border_type_ = type; return *this; }
  Block&& border_type(BorderType type) && { return std::move(border_type(type)); }
  Block& border_style(Style style) & { border_style_ = style; return *this; }
  Block&& border_style(Style style) && { return std::move(border_style(style)); }
  Block& style(Style style) & { style_ = style; return *this; }
  Block&& style(Style style) && { return std::move(this->style(style)); }
  // The title starts one cell right of the left corner and is clipped before
  // the right corner.
  Block& title(Line title) & {
    title_ = std::move(title);
    has_title_ = true;
    return *this;
  }
  Block&& title(Line title) && { return std::move(this->title(std::move(title))); }

  // The area inside the borders (and below the title row when the top has no border).
  Rect inner(Rect area) const;
  void render(Rect area, Buffer& buffer) const;
  // What a widget inside the block does first: clip `area` to the buffer,
  // paint it with `fill`, draw the block, and give the inner area (empty when
  // nothing is left to draw in).
  Rect render_around(Rect area, Buffer& buffer, const Style& fill) const;

 private:
  std::uint8_t borders_ = kBorderNone;
  BorderType border_type_ = BorderType::Plain;
  Style border_style_;
  Style style_;
  Line title_;
  bool has_title_ = false;
};

}  // namespace mirelo::tui
