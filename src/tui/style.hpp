#pragma once

#include <cstdint>
#include <optional>

namespace mirelo::tui {

// A cell colour: the terminal's default, an indexed colour (0..255) or 24-bit RGB.
struct Color {
  enum class Kind : std::uint8_t { Default, Indexed, Rgb };
  Kind kind = Kind::Default;
  std::uint8_t index = 0;
  std::uint8_t r = 0, g = 0, b = 0;

  static constexpr Color reset() { return Color{}; }
  static constexpr Color indexed(std::uint8_t i) { return Color{Kind::Indexed, i, 0, 0, 0}; }
  static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return Color{Kind::Rgb, 0, r, g, b}; }
  constexpr bool operator==(const Color&) const = default;
};

enum Modifier : std::uint16_t {
  kNoModifier = 0,
  kBold = 1 << 0,
  kDim = 1 << 1,
  kItalic = 1 << 2,
  kUnderlined = 1 << 3,
  kSlowBlink = 1 << 4,
  kReversed = 1 << 5,
  kHidden = 1 << 6,
  kCrossedOut = 1 << 7,
};
using Modifiers = std::uint16_t;

// A style patch: absent colours ("no colour") keep what lies beneath;
// `add` modifiers are switched on, `sub` modifiers switched off.
struct Style {
  std::optional<Color> fg;
  std::optional<Color> bg;
  Modifiers add = kNoModifier;
  Modifiers sub = kNoModifier;

  constexpr Style() = default;
  constexpr Style fg_color(Color c) const { Style s = *this; s.fg = c; return s; }
  constexpr Style bg_color(Color c) const { Style s = *this; s.bg = c; return s; }
  constexpr Style with(Modifiers m) const { Style s = *this; s.add |= m; s.sub &= ~m; return s; }
  constexpr Style without(Modifiers m) const { Style s = *this; s.sub |= m; s.add &= ~m; return s; }
  // This style laid over `base`: set fields of `other` win.
  constexpr Style patch(const Style& other) const {
    Style s = *this;
    if (other.fg) s.fg = other.fg;
    if (other.bg) s.bg = other.bg;
    s.add = static_cast<Modifiers>((s.add & ~other.sub) | other.add);
    s.sub = static_cast<Modifiers>((s.sub & ~other.add) | other.sub);
    return s;
  }
  constexpr bool operator==(const Style&) const = default;
};

}  // namespace mirelo::tui
