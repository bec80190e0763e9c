#pragma once

#include <optional>

#include "base/error.hpp"
#include "term/events.hpp"
#include "term/input_parser.hpp"

namespace mirelo::term {

// Reads the terminal input (standard input by default) and parses it. Call
// `read()` when poll() reports the descriptor readable: it reads once, asks
// poll() whether more bytes are waiting (the lone-Esc decision) and feeds the
// parser. End of input queues EndOfInput.
class InputReader {
 public:
  explicit InputReader(int fd = 0) : fd_(fd) {}
  int fd() const { return fd_; }

  // One read; an I/O error other than an interruption is returned.
  Status read();
  // The next parsed event, if any.
  std::optional<InputEvent> next() { return parser_.next(); }
  bool ended() const { return ended_; }

 private:
  int fd_;
  bool ended_ = false;
  InputParser parser_;
};

}  // namespace mirelo::term
