#pragma once

// The overlays: a centred box drawn over the whole chat screen.

#include <cstddef>

#include "app/app_state.hpp"
#include "presentation/palette.hpp"
#include "tui/rect.hpp"

namespace mirelo::tui {
class Frame;
}

namespace mirelo::ui {

// The centred box of an overlay (every kind but the reader, which takes the
// screen inset by one) in the frame area `area`. `forward_target_count`
// sizes the ForwardText box.
tui::Rect overlay_box(app::OverlayKind kind, tui::Rect area, std::size_t forward_target_count);

// Draws the open overlay over everything drawn before it.
void draw_overlay(tui::Frame& frame, const app::App& app, const app::Overlay& overlay,
                  const ThemePalette& palette);

}  // namespace mirelo::ui
