/*
 * Checks that each theme's palette fills all ten colour slots with fixed RGB values, and that a
 * command line naming no theme gets the Daylight palette. The expected colours are written as
 * 0xRRGGBB numbers and compared slot by slot, so a failure names the theme and the slot index.
 */
#include <gtest/gtest.h>

#include <array>

#include "main/cli.hpp"
#include "presentation/palette.hpp"
#include "main/run_cli.hpp"

namespace mirelo {
namespace {

// Lists the slots in the same order as the columns of the expected table below, so index i in both
// refers to the same field.
std::array<tui::Color, 10> slots(const ThemePalette& p) {
  return {p.background, p.panel, p.bar, p.private_panel, p.foreground,
          p.muted,      p.border, p.accent, p.selection, p.alert};
}

TEST(PaletteTest, EachThemeHasItsTenRgbColours) {
  struct Case {
    Theme theme;
    std::array<std::uint32_t, 10> rgb;
  };
  const Case cases[] = {
      {Theme::Dusk,
       {0x141A17, 0x19211C, 0x1F2822, 0x29372D, 0xE8EBDE, 0x9DAEA0, 0x44574A, 0xBFD3A7, 0x35473A, 0xEEA28F}},
      {Theme::Daylight,
       {0xEBEADE, 0xF3F3E8, 0xDEE1D0, 0xE4EAD7, 0x35483F, 0x5C665F, 0xC2CCB5, 0x3F5F4D, 0xCCDBBB, 0x9F4034}},
  };
  for (const auto& c : cases) {
    auto colours = slots(palette_for(c.theme));
    for (std::size_t i = 0; i < colours.size(); ++i) {
      const tui::Color& got = colours[i];
      EXPECT_EQ(got.kind, tui::Color::Kind::Rgb) << theme_name(c.theme) << " slot " << i;
      // Splits 0xRRGGBB into bytes. For 0x141A17, the shift by 16 gives 0x14, and the shift by 8
      // cut to uint8 gives 0x1A. The plain cast keeps 0x17.
      EXPECT_EQ(got, tui::Color::rgb(static_cast<std::uint8_t>(c.rgb[i] >> 16), static_cast<std::uint8_t>(c.rgb[i] >> 8),
                                     static_cast<std::uint8_t>(c.rgb[i])))
          << theme_name(c.theme) << " slot " << i;
    }
  }
}

TEST(PaletteTest, DefaultThemeIsDaylight) {
  auto result = parse_cli({"mirelo"}, std::nullopt);
  ASSERT_TRUE(std::holds_alternative<Cli>(result));
  EXPECT_EQ(palette_for(std::get<Cli>(result).theme), palette_for(Theme::Daylight));
  // Also requires the two themes to differ, so the equality above cannot pass just because every
  // palette compares equal.
  EXPECT_NE(palette_for(Theme::Dusk), palette_for(Theme::Daylight));
}

}  // namespace
}  // namespace mirelo
