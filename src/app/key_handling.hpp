#pragma once

// The key and paste dispatch of the chat session: every key and paste event
// of the terminal input goes through here, in a fixed order, to the
// operation that takes it.

#include <cstdint>
#include <string>

#include "app/app_state.hpp"
#include "app/terminal_pane.hpp"
#include "app/requests.hpp"
#include "term/events.hpp"

namespace mirelo::app {

// What a key or paste may act on, and the terminal size when it arrived.
struct InputContext {
  App& app;
  TerminalPane& pane;
  RequestSender& requests;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

// Raw control characters become Control combinations (0 → Ctrl+Space,
// 1..26 → Ctrl+letter, 28..31 → Ctrl+4..7); a character from U+00A0 up held
// with none of Super, Hyper and Meta loses Control and Alt (AltGr); an
// upper-case letter held with Control becomes lower case.
term::KeyEvent normalize_key(term::KeyEvent key);

// Handles one key event; true when the screen must be redrawn (every press
// or repeat, also one that changes nothing; never a release).
bool handle_key_event(InputContext context, term::KeyEvent key);

// Handles one paste; true when the screen must be redrawn.
bool handle_paste_event(InputContext context, std::string text);

}  // namespace mirelo::app
