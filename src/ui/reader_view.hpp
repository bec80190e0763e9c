#pragma once

// The message reader: one readable item in full, in a box one cell inside
// the screen, scrolled by the reader's scroll and its bottom anchor.

#include <cstdint>

#include "app/chat_records.hpp"
#include "presentation/palette.hpp"

namespace mirelo::tui {
class Frame;
}

namespace mirelo::ui {

void draw_message_reader(tui::Frame& frame, std::uint16_t scroll, bool at_bottom, const app::ReadableItem& item,
                         const ThemePalette& palette);

}  // namespace mirelo::ui
