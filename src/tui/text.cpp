/*
 * Measures spans, lines and texts in screen columns (a text by its widest line) and splits plain
 * text at line feeds into lines under one style.
 */
#include "tui/text.hpp"

#include <algorithm>

#include "tui/grapheme.hpp"

namespace mirelo::tui {

std::size_t Span::width() const { return text_width(content); }

std::size_t Line::width() const {
  std::size_t total = 0;
  for (const Span& s : spans) total += s.width();
  return total;
}

Text::Text(std::string_view s, Style st) : style(st) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = s.find('\n', start);
    // With no feed left, npos takes the rest, so "a\n" gives lines "a" and "".
    lines.emplace_back(std::string(s.substr(start, end == std::string_view::npos ? end : end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

std::size_t Text::width() const {
  std::size_t widest = 0;
  for (const Line& l : lines) widest = std::max(widest, l.width());
  return widest;
}

}  // namespace mirelo::tui
