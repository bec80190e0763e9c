#include "tui/cell.hpp"

#include "tui/grapheme.hpp"

namespace mirelo::tui {

void Symbol::assign(std::string_view text) {
  if (text.size() == 1 && text[0] >= 0x20 && text[0] < 0x7F) {
    text_.assign(text);
    return;
  }
  // One cluster that takes at least one column: anything after the first
  // cluster would shift the rest of the row, and a cluster of width 0 would
  // merge with its neighbour on screen.
  std::string clean = sanitize_symbol(text);
  clean.resize(detail::next_cluster_length(clean));
  if (clean.empty() || cluster_width(clean) == 0) clean = " ";
  text_ = std::move(clean);
}

Cell& Cell::set_style(const Style& style) {
  if (style.fg) fg = *style.fg;
  if (style.bg) bg = *style.bg;
  modifiers = static_cast<Modifiers>((modifiers & ~style.sub) | style.add);
  return *this;
}

Style Cell::style() const {
  Style s;
  s.fg = fg;
  s.bg = bg;
  s.add = modifiers;
  return s;
}

}  // namespace mirelo::tui
