/*
 * Switches the keyboard focus between the chat and the shell pane. If the pane has focus, it
 * simply loses it. Otherwise the shell is started if needed, any overlay is closed, and the pane
 * takes the focus.
 */
#include "local_terminal/toggle_local_terminal.hpp"

#include <algorithm>

#include "app/app_state.hpp"
#include "app/terminal_pane.hpp"
#include "main/text.hpp"
#include "ui/screen.hpp"

namespace mirelo::local_terminal {

void toggle_local_terminal(app::TerminalPane& pane, app::App& app, std::uint16_t width, std::uint16_t height) {
  if (pane.focused) {
    pane.focused = false;
    return;
  }
  if (!pane.terminal) {
    auto [rows, cols] = ui::terminal_pane_size(app.status, width, height);
    // A zero pane size is raised to 1.
    auto started = launch_pane_shell(std::max<std::uint16_t>(rows, 1), std::max<std::uint16_t>(cols, 1));
    if (!started) {
      // On failure the pane keeps no terminal and the focus stays on the chat.
      app::set_error_status(app, strip_control_chars(started.error().message()));
      return;
    }
    pane.terminal = std::move(*started);
  }
  app.overlay.reset();
  pane.focused = true;
}

}  // namespace mirelo::local_terminal
