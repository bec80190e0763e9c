#pragma once

// The overlays: a centred box drawn over the whole chat screen.

#include "app/app_state.hpp"
#include "presentation/palette.hpp"

namespace mirelo::tui {
class Frame;
}

namespace mirelo::ui {

// Draws the open overlay over everything drawn before it.
void draw_overlay(tui::Frame& frame, const app::App& app, const app::Overlay& overlay,
                  const ThemePalette& palette);

}  // namespace mirelo::ui
