#pragma once

// The terminal pane beside the chat: the optional local shell, whether its
// pane has the keyboard, and the armed Ctrl+B prefix. The session driver
// keeps one `TerminalPane` and runs these steps at fixed points of its loop.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "local_terminal/local_terminal.hpp"
#include "term/events.hpp"

namespace mirelo::app {

struct App;

inline constexpr std::size_t kMaxPaneEventsPerTick = 64;
// What one drain may spend feeding the screen, and the piece of output it
// feeds between two looks at the clock: a tick of costly output (a flood of
// repeats or scrolls) cannot hold the loop, whatever the 64 events hold.
inline constexpr std::chrono::milliseconds kPaneDrainBudget{15};
inline constexpr std::size_t kPaneFeedSlice = 1024;
inline constexpr std::size_t kMaxPanePasteBytes = 262144;

// Events a drain took from the shell's queue but ran out of time to feed:
// those from `next` on wait for the next drain, the first of them fed up to
// `offset` bytes when it is output.
struct UnfedEvents {
  std::vector<local_terminal::TerminalEvent> events;
  std::size_t next = 0;
  std::size_t offset = 0;
};

struct TerminalPane {
  std::unique_ptr<local_terminal::LocalTerminal> terminal;  // none until the first start
  bool focused = false;       // the shell pane has the keyboard
  bool prefix_armed = false;  // Ctrl+B was pressed; the next key is a prefix command
  UnfedEvents unfed;          // the running shell's; they go with it
};

// The running local terminal, or null when none was started.
const local_terminal::LocalTerminal* pane_terminal(const TerminalPane& pane);

// A descriptor readable exactly while the shell's events wait to be drained,
// so that the driver need not wake for a tick with nothing to take; -1 when
// there is no shell or no such descriptor (every tick then takes part).
int pane_events_fd(TerminalPane& pane);

// The shell's events wait to be drained (in the queue, or taken by a drain
// that ran out of time).
bool pane_events_waiting(const TerminalPane& pane);

// Before every draw: fits the shell's pseudo-terminal to the pane.
void resize_pane(TerminalPane& pane, App& app, std::uint16_t width, std::uint16_t height);

// On the 20-millisecond tick: takes the shell's events (at most 64 waiting
// to be fed at once) and feeds them in order until they are done or the
// budget is spent; the rest waits for the next tick. True when the screen
// must be redrawn. `now` is the clock the budget is measured on (the
// session's is std::chrono::steady_clock::now).
using PaneClock = std::function<std::chrono::steady_clock::time_point()>;
bool drain_pane(TerminalPane& pane, App& app, const PaneClock& now);

// At the end of the session, first of the end steps.
void shutdown_pane(TerminalPane& pane);

// The pane keys (after the size floor): true when the key was taken.
bool handle_pane_key(TerminalPane& pane, App& app, const term::KeyEvent& key,
                     std::uint16_t width, std::uint16_t height);

// A paste while the pane has the keyboard.
void handle_pane_paste(TerminalPane& pane, App& app, std::string text);

// The paste as the shell receives it: line ends made LF, control characters
// other than tab and line feed removed, and wrapped in the bracketed-paste
// marks when the shell asked for them.
std::string prepare_pane_paste(std::string_view text, bool bracketed);

}  // namespace mirelo::app
