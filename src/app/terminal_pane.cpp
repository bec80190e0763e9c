#include "app/terminal_pane.hpp"

namespace mirelo::app {

// Placeholder until the local terminal joins the chat: no shell ever starts.
const local_terminal::LocalTerminal* pane_terminal(const TerminalPane&) { return nullptr; }
void resize_pane(TerminalPane&, App&, std::uint16_t, std::uint16_t) {}
bool drain_pane(TerminalPane&, App&) { return false; }
void shutdown_pane(TerminalPane&) {}
bool handle_pane_key(TerminalPane&, App&, const term::KeyEvent&, std::uint16_t, std::uint16_t) {
  return false;
}
void handle_pane_paste(TerminalPane&, App&, std::string) {}

}  // namespace mirelo::app
