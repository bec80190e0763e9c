#include "tui/layout.hpp"

#include <algorithm>
#include <optional>

namespace mirelo::tui {

std::vector<std::uint16_t> split_lengths(std::uint16_t total, std::span<const Constraint> constraints) {
  const std::size_t n = constraints.size();
  std::vector<std::uint16_t> sizes(n, 0);
  if (n == 0) return sizes;
  long used = 0;
  std::optional<std::size_t> first_min;
  for (std::size_t i = 0; i < n; ++i) {
    const Constraint& c = constraints[i];
    switch (c.kind) {
      case Constraint::Kind::Length:
        sizes[i] = c.value;
        break;
      case Constraint::Kind::Min:
        sizes[i] = c.value;
        if (!first_min) first_min = i;
        break;
      case Constraint::Kind::Percentage:
        sizes[i] = Rect::sat((long{total} * c.value + 50) / 100);
        break;
    }
    used += sizes[i];
  }
  if (used <= total) {
    // The rest goes to the first Min, or to the last part when there is none.
    const std::size_t taker = first_min.value_or(n - 1);
    sizes[taker] = Rect::sat(long{sizes[taker]} + (total - used));
    return sizes;
  }
  // Over-constrained: the parts other than Min shrink from the last; then the
  // Mins, also from the last.
  long excess = used - total;
  for (const bool mins : {false, true}) {
    for (std::size_t k = n; k-- > 0 && excess > 0;) {
      if ((constraints[k].kind == Constraint::Kind::Min) != mins) continue;
      const long cut = std::min<long>(excess, sizes[k]);
      sizes[k] = static_cast<std::uint16_t>(sizes[k] - cut);
      excess -= cut;
    }
  }
  return sizes;
}

std::vector<Rect> Layout::split(Rect area) const {
  const bool vertical = direction_ == Direction::Vertical;
  const std::vector<std::uint16_t> sizes = split_lengths(vertical ? area.height : area.width, constraints_);
  std::vector<Rect> out;
  out.reserve(sizes.size());
  long offset = vertical ? area.y : area.x;
  for (std::uint16_t size : sizes) {
    // A part that would pass the coordinate limit is cut to end there.
    const std::uint16_t start = Rect::sat(offset);
    const std::uint16_t len = Rect::sat(std::min<long>(size, 65535 - long{start}));
    out.push_back(vertical ? Rect{area.x, start, area.width, len} : Rect{start, area.y, len, area.height});
    offset += size;
  }
  return out;
}

}  // namespace mirelo::tui
