#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "tui/block.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"
#include "tui/text.hpp"

namespace mirelo::tui {

// A text drawn into an area: either each line cut at the area's edge, or word
// wrapped without trimming; scrolled down by whole (wrapped) rows; aligned
// per line (a line's own alignment wins over the paragraph's).
class Paragraph {
 public:
  Paragraph(Text text) : text_(std::move(text)) {}  // NOLINT(google-explicit-constructor)

  Paragraph& block(Block block) & { block_ = std::move(block); return *this; }
  Paragraph&& block(Block block) && { return std::move(this->block(std::move(block))); }
  Paragraph& style(Style style) & { style_ = style; return *this; }
  Paragraph&& style(Style style) && { return std::move(this->style(style)); }
  Paragraph& alignment(Alignment a) & { alignment_ = a; return *this; }
  Paragraph&& alignment(Alignment a) && { return std::move(alignment(a)); }
  Paragraph& wrap(bool on) & { wrap_ = on; return *this; }
  Paragraph&& wrap(bool on) && { return std::move(wrap(on)); }
  Paragraph& scroll(std::uint16_t rows) & { scroll_ = rows; return *this; }
  Paragraph&& scroll(std::uint16_t rows) && { return std::move(scroll(rows)); }

  // The number of rows the text takes at `width` columns (wrapped when wrap
  // is on; the block is not counted). A width of 0 gives 0.
  std::size_t line_count(std::uint16_t width) const;

  void render(Rect area, Buffer& buffer) const;

 private:
  Text text_;
  Block block_;  // the default block draws nothing
  Style style_;
  Alignment alignment_ = Alignment::Left;
  bool wrap_ = false;
  std::uint16_t scroll_ = 0;
};

}  // namespace mirelo::tui
