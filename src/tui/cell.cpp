#include "tui/cell.hpp"

#include <algorithm>

#include "tui/grapheme.hpp"

namespace mirelo::tui {

namespace {

bool printable_ascii(std::string_view text) { return text.size() == 1 && text[0] >= 0x20 && text[0] < 0x7F; }

}  // namespace

void Symbol::assign(std::string_view text) {
  width_ = 0;
  if (printable_ascii(text)) {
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

void Symbol::assign_sized(std::string_view text, std::uint8_t width) {
  width_ = 0;
  if (printable_ascii(text) && width == 1) {
    text_.assign(text);
    return;
  }
  text_.clear();
  append_sanitized(text_, text);
  if (text_.empty()) text_ = " ";
  width_ = std::clamp<std::uint8_t>(width, 1, 2);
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
