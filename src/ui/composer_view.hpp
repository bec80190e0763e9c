#pragma once

// The composer at the bottom of the chat pane: the rule with the attachments
// badge, the reply banner, the prompt mark and the selected conversation's
// draft wrapped to the pane, with the terminal cursor at the draft's cursor.
// Also the composer's height, which the chat pane's layout uses. Drawing
// edits nothing; the draft belongs to the composer logic in app/.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "presentation/palette.hpp"
#include "tui/rect.hpp"

namespace mirelo::tui {
class Frame;
}
namespace mirelo::app {
struct App;
}

namespace mirelo::ui {

// A draft wrapped by grapheme clusters: never empty; a tab is four spaces; a
// line that ends exactly at the width is followed by an empty one, so a
// cursor at the end of the text stands at the start of the next row.
struct WrappedDraft {
  std::vector<std::string> lines;
  std::size_t cursor_line = 0;
  std::size_t cursor_column = 0;
};

// Wraps `text` into lines of at most `width` columns (at least 1) and places
// the byte `cursor` on them. A cursor that is not on a cluster boundary
// inside the text stays at (0, 0).
WrappedDraft wrap_draft(std::string_view text, std::size_t cursor, std::uint16_t width);

// The muted line shown while the draft is empty, the first that applies:
// the private notice, the attachments count, "Message #" with the title
// cleaned of control characters, leading "#" and surrounding white space,
// else "Message".
std::string composer_placeholder(bool is_private, std::size_t attachments, bool has_conversations,
                                 std::string_view title);

// " n file(s) attached " on the composer's rule (the plural unless n is 1).
std::string attachments_badge(std::size_t attachments);

// Rows of the composer area in the chat pane rectangle `pane` whose title
// takes `title_height` rows: the draft's wrapped lines up to a cap of 1 to 5,
// the rule and one more row, the reply banner; one row less in a pane under
// 7 rows.
std::uint16_t composer_height(const app::App& app, tui::Rect pane, std::uint16_t title_height);

// Draws the composer into `area`, the last rows of the chat pane `pane`, and
// sets the frame's cursor when the composer has the keyboard.
void draw_composer(tui::Frame& frame, const app::App& app, tui::Rect area, tui::Rect pane,
                   const ThemePalette& palette, bool terminal_focused);

}  // namespace mirelo::ui
