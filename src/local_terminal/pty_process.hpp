#pragma once

// A program started in a new pseudo-terminal, and the handles that poll, kill
// and reap it. The child is addressed through a pidfd, so a process id that
// the system has handed to someone else after the reap is never signalled.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "local_terminal/terminal_messages.hpp"
#include "base/unique_fd.hpp"
#include "base/error.hpp"

namespace mirelo::local_terminal {

// Kills the child through its own duplicate of the pidfd; usable from any
// thread, before or after the child was reaped.
class ChildKiller {
 public:
  explicit ChildKiller(UniqueFd pidfd) : pidfd_(std::move(pidfd)) {}
  Status kill() const;

 private:
  UniqueFd pidfd_;
};

class ChildProcess {
 public:
  ChildProcess(pid_t pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
  ChildProcess(ChildProcess&&) = default;
  ChildProcess& operator=(ChildProcess&&) = default;

  pid_t pid() const { return pid_; }
  // The exit status once the child has ended (and reaps it), else nothing.
  Result<std::optional<ExitStatus>> try_wait();
  // Waits for the child to end and reaps it.
  Result<ExitStatus> wait();
  Status kill() const;
  Result<std::unique_ptr<ChildKiller>> clone_killer() const;

 private:
  Result<std::optional<ExitStatus>> wait_with(int flags);
  pid_t pid_ = -1;
  UniqueFd pidfd_;
  bool reaped_ = false;
  ExitStatus status_;
};

struct PtyCommand {
  std::string program;
  std::vector<std::string> args;  // without the program itself
  std::vector<std::string> env;   // "NAME=value" entries, the whole environment
  std::string program_name;       // for "Could not start {}"
};

// A pseudo-terminal: the controller side we keep, and the path of its
// terminal side, which only the child opens.
struct Pty {
  UniqueFd controller;
  std::string terminal_path;
};

// Opens a pseudo-terminal of rows x cols cells.
Result<Pty> open_pty(std::uint16_t rows, std::uint16_t cols);

// Starts the command on the terminal side of `pty`: in a new session with
// that terminal as its controlling terminal and standard streams, every
// signal at its default disposition and none blocked, and no other
// descriptor of ours. Errors carry "Could not start {}" with the command's
// program name.
Result<ChildProcess> spawn_on_pty(const Pty& pty, const PtyCommand& command);

// A duplicate of `fd` (close-on-exec).
Result<UniqueFd> duplicate_fd(int fd);

// Sets the window size of the pseudo-terminal behind `controller`.
Status resize_pty(int controller, std::uint16_t rows, std::uint16_t cols);

// The foreground process group of the terminal, 0 when it reports none.
std::uint32_t foreground_process_group(int controller);

// "SIGKILL" for SIGKILL and so on.
std::string signal_name(int signal);

// The variable that gives the pane shell its token for the return-to-chat
// mark.
inline constexpr std::string_view kPaneTokenVariable = "MIRELO_PANE_TOKEN";

// The process environment with TERM and COLORTERM set for the pane, and the
// token variables (the pane shell's own included) and tmux's TMUX and
// TMUX_PANE removed.
std::vector<std::string> pane_environment(const char* const* environ_entries);

}  // namespace mirelo::local_terminal
