#pragma once

// The pieces a readable item is drawn with, in the chat pane and in the
// reader: its header line, the extra lines made from its record (reply,
// files, reactions, assistant actions), the reader's whole body, and the two
// decorations of a private answer's rounded box.

#include <cstdint>
#include <vector>

#include "app/chat_records.hpp"
#include "presentation/palette.hpp"
#include "tui/text.hpp"

namespace mirelo::ui {

// Sender (bold, `name`), " · Only you" for a private answer, the local
// "  HH:MM" and, with `show_id`, "  #id" (all three in `meta`).
tui::Line message_header_line(const app::ReadableItem& item, tui::Color meta, tui::Color name, bool show_id);

// Unwrapped extra lines of the item's record; none for a deleted message.
// `with_commands` adds the download command of each file and each action's id.
std::vector<tui::Line> message_extra_lines(const app::ReadableItem& item, const ThemePalette& palette,
                                           bool with_commands);

// The reader's lines for the item at `width` columns: the question, the text
// and the extra lines with their commands.
std::vector<tui::Line> message_body_lines(const app::ReadableItem& item, const ThemePalette& palette,
                                          std::uint16_t width);

// `line` as one row inside a private box `width` columns wide: "│ ", the
// line on `fill`, padding and " │". A wider line is not cut.
tui::Line boxed_line(tui::Line line, tui::Color fill, tui::Color border, std::uint16_t width);

// The top ("╭─…─╮") or bottom ("╰─…─╯") edge of a private box.
tui::Line rounded_border_line(tui::Color fill, tui::Color border, std::uint16_t width, bool top);

}  // namespace mirelo::ui
