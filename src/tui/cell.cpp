#include "tui/cell.hpp"

#include "tui/grapheme.hpp"

namespace mirelo::tui {

void Symbol::assign(std::string_view text) {
  bool clean = !text.empty();
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F) {
      clean = false;
      break;
    }
  }
  if (clean) {
    text_.assign(text);
    return;
  }
  text_ = sanitize_symbol(text);
  if (text_.empty()) text_ = " ";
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
