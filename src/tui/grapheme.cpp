/*
 * Splits UTF-8 text into extended grapheme clusters and measures their display widths, using
 * utf8proc for boundaries, character widths and categories. next_cluster_length is the single
 * splitting step; for_each_grapheme, grapheme_clusters and text_width all build on it. Invalid
 * bytes stand apart as their own clusters and are treated as U+FFFD when measured or sanitized.
 */
#include "tui/grapheme.hpp"

#include <utf8proc.h>

#include <algorithm>

#include "base/text.hpp"

namespace mirelo::tui {
namespace detail {

std::size_t next_cluster_length(std::string_view text) {
  if (text.empty()) return 0;
  const auto first = static_cast<unsigned char>(text[0]);
  // ASCII fast path: one byte is a whole cluster when the next byte is also ASCII; carriage return
  // is excluded because CR LF forms one cluster, as "\r\n" would otherwise split.
  if (first < 0x80 && first != '\r' && (text.size() == 1 || static_cast<unsigned char>(text[1]) < 0x80)) return 1;
  const DecodedChar lead = decode_char(text);
  std::size_t pos = lead.length;
  // An invalid lead sequence is a cluster by itself, as long as decode_char reports it.
  if (!lead.valid) return pos;
  utf8proc_int32_t state = 0;
  auto previous = static_cast<utf8proc_int32_t>(lead.value);
  while (pos < text.size()) {
    const DecodedChar next = decode_char(text, pos);
    // An invalid sequence ends the cluster, so it starts a cluster of its own.
    if (!next.valid) break;
    // Asks utf8proc whether a boundary lies between the previous code point and this one; the
    // state carries context such as emoji and regional indicator pairs across calls.
    if (utf8proc_grapheme_break_stateful(previous, static_cast<utf8proc_int32_t>(next.value), &state)) break;
    previous = static_cast<utf8proc_int32_t>(next.value);
    pos += next.length;
  }
  return pos;
}

}  // namespace detail

std::vector<std::string_view> grapheme_clusters(std::string_view text) {
  std::vector<std::string_view> out;
  for_each_grapheme(text, [&](std::string_view c) { out.push_back(c); });
  return out;
}

std::uint16_t cluster_width(std::string_view cluster) {
  if (cluster.size() == 1) {
    const auto b = static_cast<unsigned char>(cluster[0]);
    // A single ASCII byte is 1 column, or 0 for a control character.
    if (b < 0x80) return is_control(b) ? 0 : 1;
  }
  int width = 0;
  while (!cluster.empty()) {
    const auto [cp, n, valid] = decode_char(cluster);
    cluster.remove_prefix(n);
    if (!valid) {
      // Invalid bytes count as U+FFFD, one column.
      width = std::max(width, 1);
    } else if (cp == 0xFE0F) {
      // Variation selector 16 asks for emoji presentation, which takes two columns whatever the
      // base measures.
      width = 2;
    } else if (!is_control(cp)) {
      width = std::max(width, utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp)));
    }
  }
  // The clamp keeps the result within 0..2.
  return static_cast<std::uint16_t>(std::clamp(width, 0, 2));
}

std::size_t text_width(std::string_view text) {
  std::size_t total = 0;
  for_each_grapheme(text, [&](std::string_view c) { total += cluster_width(c); });
  return total;
}

std::string sanitize_symbol(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_sanitized(out, text);
  return out;
}

void append_sanitized(std::string& out, std::string_view text) {
  while (!text.empty()) {
    const auto [cp, n, valid] = decode_char(text);
    if (!valid) {
      // The UTF-8 encoding of U+FFFD stands in for each invalid sequence.
      out += "\xEF\xBF\xBD";
    } else if (!is_control(cp)) {
      out.append(text.substr(0, n));
    }
    text.remove_prefix(n);
  }
}

bool is_white_cluster(std::string_view cluster) {
  if (cluster == " ") return true;
  // Any ASCII byte other than a space is not white, and neither is the empty text.
  if (cluster.empty() || static_cast<unsigned char>(cluster[0]) < 0x80) return false;
  const auto [cp, n, valid] = decode_char(cluster);
  // No-break space, figure space and narrow no-break space belong to category Zs but must not
  // break a line.
  if (!valid || cp == 0xA0 || cp == 0x2007 || cp == 0x202F) return false;
  return utf8proc_category(static_cast<utf8proc_int32_t>(cp)) == UTF8PROC_CATEGORY_ZS;
}

}  // namespace mirelo::tui
