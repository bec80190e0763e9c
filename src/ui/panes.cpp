#include "ui/panes.hpp"

#include <algorithm>

#include "app/app_state.hpp"
#include "ui/composer_view.hpp"

namespace mirelo::ui {

// Placeholder until the conversation list and the messages are drawn: only
// the rows the frame joins to are laid out.
void draw_conversations_pane(tui::Frame&, const app::App&, tui::Rect, const ThemePalette&, bool) {}

ChatPaneLayout draw_chat_pane(tui::Frame&, const app::App& app, tui::Rect area,
                              const ThemePalette&, bool) {
  std::uint16_t title = area.height >= 10 ? 3 : area.height >= 7 ? 2 : 1;
  title = std::min(title, area.height);
  std::uint16_t composer = std::min<std::uint16_t>(composer_height(app, area, title),
                                                   static_cast<std::uint16_t>(area.height - title));
  ChatPaneLayout layout;
  layout.title_rule_y = static_cast<std::uint16_t>(area.y + (title > 0 ? title - 1 : 0));
  layout.composer = tui::Rect{area.x, static_cast<std::uint16_t>(area.bottom() - composer),
                              area.width, composer};
  return layout;
}

}  // namespace mirelo::ui
