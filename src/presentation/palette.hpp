#pragma once

#include "tui/style.hpp"

namespace mirelo {

// The ten colours the whole interface is drawn with, chosen by --theme.
struct ThemePalette {
  tui::Color background;
  tui::Color panel;
  tui::Color bar;
  tui::Color private_panel;
  tui::Color foreground;
  tui::Color muted;
  tui::Color border;
  tui::Color accent;
  tui::Color selection;
  tui::Color alert;
  bool operator==(const ThemePalette&) const = default;
};

enum class Theme { Dusk, Daylight };

ThemePalette palette_for(Theme theme);

}  // namespace mirelo
