#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tui/style.hpp"

namespace mirelo::tui {

enum class Alignment : std::uint8_t { Left, Center, Right };

// A run of text with one style. The content is UTF-8; control characters are
// dropped when it reaches a cell.
struct Span {
  std::string content;
  Style style;

  Span() = default;
  Span(std::string c, Style s = {}) : content(std::move(c)), style(s) {}  // NOLINT
  Span(const char* c, Style s = {}) : content(c), style(s) {}              // NOLINT
  // Columns the content takes on screen.
  std::size_t width() const;
  bool operator==(const Span&) const = default;
};

// One line of spans; `style` lies under every span of the line.
struct Line {
  std::vector<Span> spans;
  Style style;
  std::optional<Alignment> alignment;

  Line() = default;
  Line(std::vector<Span> s, Style st = {}) : spans(std::move(s)), style(st) {}  // NOLINT
  Line(Span s) : spans{std::move(s)} {}                                         // NOLINT
  Line(std::string s) : spans{Span(std::move(s))} {}                            // NOLINT
  Line(const char* s) : spans{Span(s)} {}                                       // NOLINT
  Line& aligned(Alignment a) { alignment = a; return *this; }
  // Columns the spans take on screen.
  std::size_t width() const;
  bool operator==(const Line&) const = default;
};

struct Text {
  std::vector<Line> lines;
  Style style;

  Text() = default;
  Text(std::vector<Line> l, Style st = {}) : lines(std::move(l)), style(st) {}  // NOLINT
  Text(Line l) : lines{std::move(l)} {}                                         // NOLINT
  // Plain text, one line per line feed (an empty piece stays an empty line).
  Text(std::string_view s, Style st = {});                                      // NOLINT
  Text(const std::string& s, Style st = {}) : Text(std::string_view(s), st) {} // NOLINT
  Text(const char* s, Style st = {}) : Text(std::string_view(s), st) {}        // NOLINT
  // Columns of the widest line.
  std::size_t width() const;
  bool operator==(const Text&) const = default;
};

}  // namespace mirelo::tui
