#include "ui/composer_view.hpp"

#include <algorithm>

#include "app/app_state.hpp"
#include "tui/block.hpp"
#include "tui/frame.hpp"

namespace mirelo::ui {

// Placeholder until the composer is drawn: the height counts the draft's
// lines without wrapping them, and only the composer's rule is drawn.
std::uint16_t composer_height(const app::App& app, tui::Rect pane, std::uint16_t title_height) {
  std::string id = app.selected_conversation_id();
  auto draft = app.drafts.find(id);
  long lines = 1;
  if (draft != app.drafts.end()) lines += std::ranges::count(draft->second.text, '\n');
  long reply = app.reply_targets.contains(id) ? 1 : 0;
  long small = pane.height < 7 ? 1 : 0;
  long cap = std::clamp<long>(long{pane.height} - title_height - 3, 1, 5);
  long box = std::min(lines, cap) + 2;
  long height = std::min(std::max<long>(long{pane.height} - title_height, 1), box + reply - small);
  return tui::Rect::sat(height);
}

void draw_composer(tui::Frame& frame, const app::App&, tui::Rect area, tui::Rect,
                   const ThemePalette& palette, bool) {
  frame.render(tui::Block()
                   .borders(tui::kBorderTop)
                   .border_type(tui::BorderType::Plain)
                   .border_style(tui::Style().fg_color(palette.border)),
               area);
}

}  // namespace mirelo::ui
