/*
 * Defines the two fixed colour sets and picks one by theme; hex splits a 0xRRGGBB value into its
 * three channel bytes.
 */
#include "presentation/palette.hpp"

namespace mirelo {
namespace {

constexpr tui::Color hex(std::uint32_t rgb) {
  // Each shift followed by a cast keeps one byte: 0x141A17 gives red 0x14, green 0x1A and blue
  // 0x17.
  return tui::Color::rgb(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                         static_cast<std::uint8_t>(rgb));
}

constexpr ThemePalette kDusk{
    .background = hex(0x141A17),
    .panel = hex(0x19211C),
    .bar = hex(0x1F2822),
    .private_panel = hex(0x29372D),
    .foreground = hex(0xE8EBDE),
    .muted = hex(0x9DAEA0),
    .border = hex(0x44574A),
    .accent = hex(0xBFD3A7),
    .selection = hex(0x35473A),
    .alert = hex(0xEEA28F),
};

constexpr ThemePalette kDaylight{
    .background = hex(0xEBEADE),
    .panel = hex(0xF3F3E8),
    .bar = hex(0xDEE1D0),
    .private_panel = hex(0xE4EAD7),
    .foreground = hex(0x35483F),
    .muted = hex(0x5C665F),
    .border = hex(0xC2CCB5),
    .accent = hex(0x3F5F4D),
    .selection = hex(0xCCDBBB),
    .alert = hex(0x9F4034),
};

}  // namespace

// Any theme other than Dusk gets Daylight; the chosen constant is returned by value.
ThemePalette palette_for(Theme theme) { return theme == Theme::Dusk ? kDusk : kDaylight; }

}  // namespace mirelo
