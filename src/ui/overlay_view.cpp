#include "ui/overlay_view.hpp"

namespace mirelo::ui {

// Placeholder until the overlays are drawn.
void draw_overlay(tui::Frame&, const app::App&, const app::Overlay&, const ThemePalette&) {}

}  // namespace mirelo::ui
