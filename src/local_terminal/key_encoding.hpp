#pragma once

// The bytes an xterm-compatible terminal sends for a key, and the single
// entry through which bytes reach a pane shell's input queue.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "term/events.hpp"

namespace mirelo::local_terminal {

class LocalTerminal;

// "\x1bO{letter}" or "\x1b[{letter}" for m = 1, else "\x1b[1;{m}{letter}".
std::string format_cursor_key(int m, bool application_cursor, char letter);
// "\x1b[{n}~" for m = 1, else "\x1b[{n};{m}~".
std::string format_tilde_key(int m, int n);

// The bytes for `key`, or nothing when the key sends nothing.
std::optional<std::string> key_bytes(const term::KeyEvent& key, bool application_cursor);

// Sends the key's bytes to the shell: true when bytes were sent, false when
// the key sends nothing.
Result<bool> encode_key_for_pty(LocalTerminal& terminal, const term::KeyEvent& key);

// What send_terminal_input gives when the input queue is full.
inline constexpr std::string_view kInputBusyMessage = "The terminal is busy accepting input. Try again in a moment.";

// Offers the bytes to the shell without waiting; brings the view back to the
// live screen first.
Status send_terminal_input(LocalTerminal& terminal, std::string bytes);

}  // namespace mirelo::local_terminal
