#pragma once

#include "presentation/palette.hpp"

namespace mirelo::testing {

// A palette whose ten roles are all different, so a test can tell by colour
// which role a drawing or a span used.
inline ThemePalette distinct_palette() {
  using tui::Color;
  return ThemePalette{Color::rgb(1, 0, 0), Color::rgb(2, 0, 0), Color::rgb(3, 0, 0), Color::rgb(4, 0, 0),
                      Color::rgb(5, 0, 0), Color::rgb(6, 0, 0), Color::rgb(7, 0, 0), Color::rgb(8, 0, 0),
                      Color::rgb(9, 0, 0), Color::rgb(10, 0, 0)};
}

}  // namespace mirelo::testing
