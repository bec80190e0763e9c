#include "ui/reader_view.hpp"

namespace mirelo::ui {

// Placeholder until the reader is drawn.
void draw_message_reader(tui::Frame&, std::uint16_t, bool, const app::ReadableItem&, const ThemePalette&) {}

}  // namespace mirelo::ui
