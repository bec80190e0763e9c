#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include "tui/rect.hpp"

namespace mirelo::tui {

// One part of a layout: exactly n cells, at least n cells (taking the rest),
// or p percent of the whole.
struct Constraint {
  enum class Kind : std::uint8_t { Length, Min, Percentage };
  Kind kind = Kind::Length;
  std::uint16_t value = 0;
  constexpr bool operator==(const Constraint&) const = default;
};

constexpr Constraint Length(std::uint16_t n) { return {Constraint::Kind::Length, n}; }
constexpr Constraint Min(std::uint16_t n) { return {Constraint::Kind::Min, n}; }
constexpr Constraint Percentage(std::uint16_t p) { return {Constraint::Kind::Percentage, p}; }

enum class Direction : std::uint8_t { Horizontal, Vertical };

// Resolves `constraints` into sizes that add up to `total` (the one rule of
// every layout):
// - a Length is its value and a Percentage of n cells is (n·p + 50) / 100
//   rounded down, as long as space suffices;
// - the first Min takes whatever is left (with no Min, the last part does);
// - when over-constrained the Mins keep their value and the other parts
//   shrink from the last one; only then do the Mins shrink, also from the last.
std::vector<std::uint16_t> split_lengths(std::uint16_t total, std::span<const Constraint> constraints);

class Layout {
 public:
  Layout(Direction direction, std::vector<Constraint> constraints)
      : direction_(direction), constraints_(std::move(constraints)) {}
  static Layout vertical(std::vector<Constraint> constraints) { return {Direction::Vertical, std::move(constraints)}; }
  static Layout horizontal(std::vector<Constraint> constraints) { return {Direction::Horizontal, std::move(constraints)}; }

  // One rectangle per constraint, side by side (horizontal) or stacked
  // (vertical), together covering `area`.
  std::vector<Rect> split(Rect area) const;

  // As split, for a fixed number of parts: `auto [a, b] = layout.areas<2>(r);`
  template <std::size_t N>
  std::array<Rect, N> areas(Rect area) const {
    assert(constraints_.size() == N);
    std::vector<Rect> parts = split(area);
    std::array<Rect, N> out{};
    for (std::size_t i = 0; i < N && i < parts.size(); ++i) out[i] = parts[i];
    return out;
  }

 private:
  Direction direction_;
  std::vector<Constraint> constraints_;
};

}  // namespace mirelo::tui
