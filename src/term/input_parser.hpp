#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "term/events.hpp"

namespace mirelo::term {

// Turns the bytes read from the terminal into input events. Bytes may arrive
// split anywhere; what is incomplete waits for the next feed. A lone ESC is
// the Esc key only when the read that brought it drained the input (no
// further byte was available); otherwise it waits to see whether a sequence
// or an Alt combination follows.
//
// Keys: UTF-8 characters (invalid bytes become U+FFFD), ESC x as Alt+x,
// CR Enter, TAB Tab, DEL Backspace, NUL Ctrl+Space, other C0 bytes as
// Ctrl+letter (LF is Ctrl+J) or Ctrl+4..7; the CSI, SS3 and tilde forms of
// arrows, Home, End, Insert, Delete, PageUp, PageDown, BackTab and F1-F12
// with their Shift/Alt/Control parameter, as xterm, tmux and the Linux
// console send them. Bracketed paste becomes one PasteEvent with the bytes
// unchanged. Focus and mouse reports and unknown sequences are swallowed.
class InputParser {
 public:
  // Parses the bytes of one read. `drained` tells that no further byte is
  // available right now.
  void feed(std::string_view bytes, bool drained);
  // The input ended: what is pending is flushed, then EndOfInput is queued.
  void finish();

  // The next parsed event, if any.
  std::optional<InputEvent> next();
  bool has_events() const { return !events_.empty(); }

 private:
  // Parses from the start of pending_; returns the bytes consumed, or 0 when
  // more bytes are needed.
  std::size_t parse_one(std::string_view in, bool drained);
  std::size_t parse_escape(std::string_view in, bool drained);
  std::size_t parse_csi(std::string_view in, std::size_t start, bool alt);
  std::size_t parse_ss3(std::string_view in, std::size_t start, bool alt);
  std::size_t parse_utf8(std::string_view in, bool drained, bool alt);
  std::size_t parse_paste(std::string_view in);
  void push_key(KeyEvent key);

  std::string pending_;
  bool in_paste_ = false;
  std::string paste_;
  std::deque<InputEvent> events_;
};

// Keys for the control bytes as the parser reports them (exposed for the
// tests and for callers that normalise keys themselves).
KeyEvent key_for_control_byte(unsigned char byte);

}  // namespace mirelo::term
