#pragma once

// The terminal pane beside the chat: the optional local shell, whether its
// pane has the keyboard, and the armed Ctrl+B prefix. The session driver
// keeps one `TerminalPane` and runs these steps at fixed points of its loop.

#include <cstdint>
#include <string>

#include "term/events.hpp"

namespace mirelo::local_terminal {
class LocalTerminal;
}

namespace mirelo::app {

struct App;

struct TerminalPane {
  bool focused = false;       // the shell pane has the keyboard
  bool prefix_armed = false;  // Ctrl+B was pressed; the next key is a prefix command
};

// The running local terminal, or null when none was started.
const local_terminal::LocalTerminal* pane_terminal(const TerminalPane& pane);

// Before every draw: fits the shell's pseudo-terminal to the pane.
void resize_pane(TerminalPane& pane, App& app, std::uint16_t width, std::uint16_t height);

// On the 20-millisecond tick: takes the shell's output; true when the screen
// must be redrawn.
bool drain_pane(TerminalPane& pane, App& app);

// At the end of the session, first of the end steps.
void shutdown_pane(TerminalPane& pane);

// The pane keys (after the size floor): true when the key was taken.
bool handle_pane_key(TerminalPane& pane, App& app, const term::KeyEvent& key,
                     std::uint16_t width, std::uint16_t height);

// A paste while the pane has the keyboard.
void handle_pane_paste(TerminalPane& pane, App& app, std::string text);

}  // namespace mirelo::app
