#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>

namespace mirelo {

// A signed decimal integer as people write one: an optional "+" or "-", then
// one or more ASCII digits and nothing else. Nothing when the text is
// anything else or the value does not fit in `Int`.
template <std::signed_integral Int>
std::optional<Int> parse_signed_decimal(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // from_chars takes a "-" but not a "+".
  std::string_view number = text.starts_with('+') ? digits : text;
  Int value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

}  // namespace mirelo
