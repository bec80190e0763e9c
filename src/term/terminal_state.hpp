#pragma once

// What the chat has changed on the terminal, shared by the mode switches and
// the crash hook. Lock-free atomics only, so a signal handler may read it.

#include <termios.h>

#include <atomic>

namespace mirelo::term::detail {

struct TerminalState {
  termios original{};                        // written before has_original is set
  std::atomic<bool> has_original{false};
  std::atomic<bool> raw{false};
  std::atomic<bool> alternate_screen{false};
  std::atomic<bool> bracketed_paste{false};
};

inline TerminalState g_terminal_state;

inline constexpr int kInputFd = 0;
inline constexpr int kOutputFd = 1;

}  // namespace mirelo::term::detail
