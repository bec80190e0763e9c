/*
 * Cell rectangles whose edges are computed in long and clamped back to 16 bits by sat, so right
 * and bottom stay at most 65535 even when x plus width is larger. inner and intersection return a
 * zero-sized rectangle at the clamped corner instead of a negative size.
 */
#pragma once

#include <algorithm>
#include <cstdint>

namespace mirelo::tui {

// A rectangle of cells. All arithmetic saturates at 0 and 65535.
struct Rect {
  std::uint16_t x = 0, y = 0, width = 0, height = 0;

  static constexpr std::uint16_t sat(long v) {
    return static_cast<std::uint16_t>(std::clamp<long>(v, 0, 65535));
  }
  // Widened to 32 bits, since 65535 by 65535 does not fit in 16.
  constexpr std::uint32_t area() const { return std::uint32_t{width} * height; }
  constexpr bool empty() const { return width == 0 || height == 0; }
  constexpr std::uint16_t left() const { return x; }
  constexpr std::uint16_t top() const { return y; }
  constexpr std::uint16_t right() const { return sat(long{x} + width); }
  constexpr std::uint16_t bottom() const { return sat(long{y} + height); }
  // Shrunk by `h` cells on the left and right and `v` on the top and bottom.
  constexpr Rect inner(std::uint16_t h, std::uint16_t v) const {
    // Margins larger than the size, such as width 3 with h 2, give an empty rectangle at x + h.
    if (width < 2 * h || height < 2 * v) return Rect{sat(long{x} + h), sat(long{y} + v), 0, 0};
    return Rect{sat(long{x} + h), sat(long{y} + v), static_cast<std::uint16_t>(width - 2 * h),
                static_cast<std::uint16_t>(height - 2 * v)};
  }
  constexpr Rect intersection(const Rect& o) const {
    long x1 = std::max(x, o.x), y1 = std::max(y, o.y);
    long x2 = std::min(right(), o.right()), y2 = std::min(bottom(), o.bottom());
    // Disjoint rectangles give an empty one at the larger left and top.
    if (x2 < x1 || y2 < y1) return Rect{sat(x1), sat(y1), 0, 0};
    return Rect{sat(x1), sat(y1), sat(x2 - x1), sat(y2 - y1)};
  }
  constexpr bool contains(std::uint16_t px, std::uint16_t py) const {
    // right and bottom are exclusive.
    return px >= x && px < right() && py >= y && py < bottom();
  }
  constexpr bool operator==(const Rect&) const = default;
};

}  // namespace mirelo::tui
