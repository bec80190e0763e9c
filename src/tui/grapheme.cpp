#include "tui/grapheme.hpp"

#include <utf8proc.h>

#include <algorithm>

namespace mirelo::tui {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the code point at the start of `text`; an invalid sequence gives
// U+FFFD for its first byte only. Returns the bytes used.
std::size_t decode(std::string_view text, char32_t& cp, bool& valid) {
  const auto byte = static_cast<unsigned char>(text[0]);
  if (byte < 0x80) {
    cp = byte;
    valid = true;
    return 1;
  }
  utf8proc_int32_t value = -1;
  const utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                              static_cast<utf8proc_ssize_t>(text.size()), &value);
  if (n <= 0 || value < 0) {
    cp = kReplacement;
    valid = false;
    return 1;
  }
  cp = static_cast<char32_t>(value);
  valid = true;
  return static_cast<std::size_t>(n);
}

}  // namespace

namespace detail {

std::size_t next_cluster_length(std::string_view text) {
  if (text.empty()) return 0;
  const auto first = static_cast<unsigned char>(text[0]);
  if (first < 0x80 && first != '\r' && (text.size() == 1 || static_cast<unsigned char>(text[1]) < 0x80)) return 1;
  char32_t cp = 0;
  bool valid = false;
  std::size_t pos = decode(text, cp, valid);
  if (!valid) return pos;
  utf8proc_int32_t state = 0;
  auto previous = static_cast<utf8proc_int32_t>(cp);
  while (pos < text.size()) {
    char32_t next = 0;
    const std::size_t n = decode(text.substr(pos), next, valid);
    if (!valid) break;
    if (utf8proc_grapheme_break_stateful(previous, static_cast<utf8proc_int32_t>(next), &state)) break;
    previous = static_cast<utf8proc_int32_t>(next);
    pos += n;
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
    if (b < 0x80) return is_control(b) ? 0 : 1;
  }
  int width = 0;
  while (!cluster.empty()) {
    char32_t cp = 0;
    bool valid = false;
    const std::size_t n = decode(cluster, cp, valid);
    cluster.remove_prefix(n);
    if (!valid) {
      width = std::max(width, 1);
    } else if (cp == 0xFE0F) {
      width = 2;
    } else if (!is_control(cp)) {
      width = std::max(width, utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp)));
    }
  }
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
  while (!text.empty()) {
    char32_t cp = 0;
    bool valid = false;
    const std::size_t n = decode(text, cp, valid);
    if (!valid) {
      out += "\xEF\xBF\xBD";
    } else if (!is_control(cp)) {
      out.append(text.substr(0, n));
    }
    text.remove_prefix(n);
  }
  return out;
}

bool is_white_cluster(std::string_view cluster) {
  if (cluster == " ") return true;
  if (cluster.empty() || static_cast<unsigned char>(cluster[0]) < 0x80) return false;
  char32_t cp = 0;
  bool valid = false;
  decode(cluster, cp, valid);
  if (!valid || cp == 0xA0 || cp == 0x2007 || cp == 0x202F) return false;
  return utf8proc_category(static_cast<utf8proc_int32_t>(cp)) == UTF8PROC_CATEGORY_ZS;
}

}  // namespace mirelo::tui
