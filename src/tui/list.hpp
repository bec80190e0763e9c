#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tui/block.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"
#include "tui/text.hpp"

namespace mirelo::tui {

// One entry of a list: one or more lines, not wrapped.
struct ListItem {
  Text content;
  Style style;

  ListItem(Text text, Style s = {}) : content(std::move(text)), style(s) {}  // NOLINT(google-explicit-constructor)
  // Rows the entry takes (its lines, split at line feeds).
  std::size_t height() const;
};

// A list of entries, one or more rows each. With a selection every entry is
// indented by the marker's width, the marker stands on the selected entry's
// first row, and the highlight style covers the full width of every row of
// the selected entry. A selection past the end selects the last entry. The
// view scrolls only as far as needed to show the selected entry as the
// lowest fully visible one.
class List {
 public:
  List(std::vector<ListItem> items) : items_(std::move(items)) {}  // NOLINT(google-explicit-constructor)

  List& block(Block block) & { block_ = std::move(block); return *this; }
  List&& block(Block block) && { return std::move(this->block(std::move(block))); }
  List& style(Style style) & { style_ = style; return *this; }
  List&& style(Style style) && { return std::move(this->style(style)); }
  List& highlight_style(Style style) & { highlight_style_ = style; return *this; }
  List&& highlight_style(Style style) && { return std::move(highlight_style(style)); }
  // The marker before the selected entry ("› ", "> ", ...).
  List& highlight_symbol(std::string marker) & { marker_ = std::move(marker); return *this; }
  List&& highlight_symbol(std::string marker) && { return std::move(highlight_symbol(std::move(marker))); }
  List& select(std::optional<std::size_t> index) & { selected_ = index; return *this; }
  List&& select(std::optional<std::size_t> index) && { return std::move(select(index)); }

  const std::vector<ListItem>& items() const { return items_; }
  const std::string& marker() const { return marker_; }
  // The selected index after clamping to the entries (none when empty).
  std::optional<std::size_t> selected() const;
  // The first entry shown in `height` rows: 0 while the selected entry fits,
  // else the smallest offset that shows it as the lowest fully visible entry.
  std::size_t offset_for(std::uint16_t height) const;

  void render(Rect area, Buffer& buffer) const;

 private:
  std::vector<ListItem> items_;
  Block block_;  // the default block draws nothing
  Style style_;
  Style highlight_style_;
  std::string marker_;
  std::optional<std::size_t> selected_;
};

}  // namespace mirelo::tui
