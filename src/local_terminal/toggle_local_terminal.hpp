#pragma once

#include <cstdint>

namespace mirelo::app {
struct App;
struct TerminalPane;
}  // namespace mirelo::app

namespace mirelo::local_terminal {

// F6: moves the focus between the chat and the shell pane, starting the
// shell the first time. A failed start is shown on the status line and
// leaves no terminal behind.
void toggle_local_terminal(app::TerminalPane& pane, app::App& app, std::uint16_t width, std::uint16_t height);

}  // namespace mirelo::local_terminal
