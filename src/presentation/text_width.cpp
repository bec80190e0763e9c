/*
 * Splits UTF-8 text into extended grapheme clusters using utf8proc's stateful break rule and gives
 * each cluster a column width; display_width sums these widths. Clusters are reported in order
 * through the callback, one per flush.
 */
#include "presentation/text_width.hpp"

#include <algorithm>
#include <utf8proc.h>

namespace mirelo::ui {

void for_each_grapheme(std::string_view text, const std::function<void(std::string_view, std::size_t)>& visit) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  utf8proc_ssize_t pos = 0, start = 0;
  utf8proc_int32_t prev = -1;
  utf8proc_int32_t state = 0;
  int width = 0;
  bool emoji_presentation = false;
  // Reports the bytes since start as one cluster, then resets the width and the emoji flag; an
  // empty range is not reported.
  auto flush = [&](utf8proc_ssize_t end) {
    if (end > start) {
      int w = emoji_presentation ? 2 : std::min(width, 2);
      visit(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)),
            static_cast<std::size_t>(w));
    }
    start = end;
    width = 0;
    emoji_presentation = false;
  };
  while (pos < size) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(bytes + pos, size - pos, &cp);
    // Setting prev to -1 makes the next code point open a fresh cluster with its break state
    // reset.
    if (n <= 0) {  // a malformed byte stands alone as one narrow cluster
      flush(pos);
      width = 1;
      pos += 1;
      flush(pos);
      prev = -1;
      continue;
    }
    if (prev >= 0 && utf8proc_grapheme_break_stateful(prev, cp, &state)) flush(pos);
    if (prev < 0) state = 0;
    // Combining marks have width 0, so "e" followed by U+0301 stays 1 column wide.
    width = std::max(width, utf8proc_charwidth(cp));
    if (cp == 0xFE0F) emoji_presentation = true;
    prev = cp;
    pos += n;
  }
  flush(pos);
}

std::size_t display_width(std::string_view text) {
  std::size_t total = 0;
  for_each_grapheme(text, [&](std::string_view, std::size_t w) { total += w; });
  return total;
}

}  // namespace mirelo::ui
