#pragma once

#include <optional>
#include <string>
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
  bool operator==(const Line&) const = default;
};

struct Text {
  std::vector<Line> lines;
  Style style;

  Text() = default;
  Text(std::vector<Line> l, Style st = {}) : lines(std::move(l)), style(st) {}  // NOLINT
  bool operator==(const Text&) const = default;
};

}  // namespace mirelo::tui
