/*
 * Moves the keyboard between the chat and the shell pane: a focused pane simply gives it back;
 * otherwise a missing shell is first launched at the pane's size, any overlay is closed and the
 * pane takes the focus.
 */
#include "app/toggle_local_terminal.hpp"

#include <algorithm>

#include "app/app_state.hpp"
#include "app/terminal_pane.hpp"
#include "base/text.hpp"
#include "presentation/frame_layout.hpp"

namespace mirelo::app {

void toggle_local_terminal(TerminalPane& pane, App& app, std::uint16_t width, std::uint16_t height) {
  if (pane.focused) {
    pane.focused = false;
    return;
  }
  if (!pane.terminal) {
    auto [rows, cols] = presentation::terminal_pane_size(app.status, width, height);
    auto started = local_terminal::launch_pane_shell(std::max<std::uint16_t>(rows, 1), std::max<std::uint16_t>(cols, 1));
    if (!started) {
      set_error_status(app, strip_control_chars(started.error().message()));
      return;
    }
    pane.terminal = std::move(*started);
  }
  app.overlay.reset();
  pane.focused = true;
}

}  // namespace mirelo::app
