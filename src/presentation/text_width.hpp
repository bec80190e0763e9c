#pragma once

// Grapheme clusters and their display widths, until the toolkit offers them.

#include <cstddef>
#include <functional>
#include <string_view>

namespace mirelo::ui {

// Calls `visit` with each extended grapheme cluster of `text` and its width
// in terminal columns (the widest code point, 2 with U+FE0F, at most 2).
void for_each_grapheme(std::string_view text, const std::function<void(std::string_view, std::size_t)>& visit);

// The display width of a whole text: the sum of its clusters' widths.
std::size_t display_width(std::string_view text);

}  // namespace mirelo::ui
