#pragma once

// Grapheme clusters and display widths. One cluster fills one cell (two for a
// wide cluster); control characters never take a cell.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirelo::tui {

// True for the control characters that must never reach the screen:
// U+0000..U+001F, U+007F and U+0080..U+009F.
constexpr bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Splits `text` into extended grapheme clusters, in order. A byte that is not
// part of valid UTF-8 forms a cluster of its own.
std::vector<std::string_view> grapheme_clusters(std::string_view text);

// Calls `f(cluster)` for every extended grapheme cluster of `text`.
template <class F>
void for_each_grapheme(std::string_view text, F&& f);

// The display width of one cluster: the widest code point, 2 when it holds
// U+FE0F, capped at 2. Control characters count 0; invalid bytes count as
// U+FFFD.
std::uint16_t cluster_width(std::string_view cluster);

// The display width of a whole text: the sum of its clusters' widths.
std::size_t text_width(std::string_view text);

// `text` with every control character removed and every invalid UTF-8
// sequence replaced by U+FFFD.
std::string sanitize_symbol(std::string_view text);
// Appends `text` to `out` as sanitize_symbol gives it.
void append_sanitized(std::string& out, std::string_view text);

// Whether `cluster` is white space at which a line may break (a space or
// another Unicode space separator; no-break spaces excluded).
bool is_white_cluster(std::string_view cluster);

namespace detail {
// Byte length of the cluster that starts `text` (0 only for an empty text).
std::size_t next_cluster_length(std::string_view text);
}  // namespace detail

template <class F>
void for_each_grapheme(std::string_view text, F&& f) {
  while (!text.empty()) {
    const std::size_t n = detail::next_cluster_length(text);
    f(text.substr(0, n));
    text.remove_prefix(n);
  }
}

}  // namespace mirelo::tui
