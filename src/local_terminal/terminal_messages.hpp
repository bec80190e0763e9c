#pragma once

// The messages on a pane shell's two queues: `TerminalInput` from the chat
// side to the input thread, `TerminalEvent` from both threads to the chat side.

#include <cstdint>
#include <string>
#include <variant>

#include "local_terminal/bounded_queue.hpp"

namespace mirelo::local_terminal {

// How the shell ended: an exit code, or the name of the signal that ended it.
struct ExitStatus {
  std::uint32_t code = 0;
  std::string signal;  // empty when the shell exited by itself
  bool by_signal() const { return !signal.empty(); }
  bool operator==(const ExitStatus&) const = default;
};

namespace input {
struct Bytes {
  std::string bytes;
};
struct Resize {
  std::uint16_t rows = 0;
  std::uint16_t cols = 0;
  std::uint16_t pixel_width = 0;
  std::uint16_t pixel_height = 0;
};
struct Shutdown {};
}  // namespace input

using TerminalInput = std::variant<input::Bytes, input::Resize, input::Shutdown>;

namespace event {
struct Output {
  std::string bytes;
};
struct Exited {
  ExitStatus status;
};
struct Error {
  std::string text;
};
}  // namespace event

using TerminalEvent = std::variant<event::Output, event::Exited, event::Error>;

inline constexpr std::size_t kQueueCapacity = 64;
inline constexpr std::size_t kReadChunk = 8192;

using InputQueue = BoundedQueue<TerminalInput>;
using EventQueue = BoundedQueue<TerminalEvent>;

}  // namespace mirelo::local_terminal
