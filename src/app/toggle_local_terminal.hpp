#pragma once

#include <cstdint>

namespace mirelo::app {

struct App;
struct TerminalPane;

// F6: moves the focus between the chat and the shell pane, starting the
// shell the first time. A failed start is shown on the status line and
// leaves no terminal behind.
void toggle_local_terminal(TerminalPane& pane, App& app, std::uint16_t width, std::uint16_t height);

}  // namespace mirelo::app
