#pragma once

// One running (or ended) pane shell: the queues to and from its two threads,
// a killer for the child, the input thread's handle, the shared foreground
// process group, the VT100 screen, the exit status, the last thread error,
// and its shutdown, which never waits for the shell.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "local_terminal/pty_process.hpp"
#include "local_terminal/terminal_messages.hpp"
#include "local_terminal/terminal_screen.hpp"
#include "base/error.hpp"

namespace mirelo::local_terminal {

using SharedProcessGroup = std::shared_ptr<std::atomic<std::uint32_t>>;

class LocalTerminal {
 public:
  InputQueue::Sender input_sender;
  EventQueue::Receiver event_receiver;
  std::unique_ptr<TerminalScreen> parser;
  std::string program_name;
  std::optional<std::string> last_error;
  std::optional<ExitStatus> exit_status;
  SharedProcessGroup foreground_group;
  std::unique_ptr<ChildKiller> killer;
  std::optional<std::thread> input_worker;
  std::shared_ptr<std::atomic<bool>> input_worker_done;  // set as the input thread's last step
  bool closed = false;

  LocalTerminal() = default;
  LocalTerminal(const LocalTerminal&) = delete;
  LocalTerminal& operator=(const LocalTerminal&) = delete;
  ~LocalTerminal() { shutdown(); }

  // Runs at most once: offers Shutdown, hangs up the foreground group while
  // the shell runs, kills the shell, and joins the input thread only when it
  // has already finished.
  void shutdown();

  // The shell has exited or this terminal was shut down.
  bool ended() const { return exit_status.has_value() || closed; }
};

// What to run in the pseudo-terminal.
struct LaunchOptions {
  PtyCommand command;
  std::uint16_t rows = 24;
  std::uint16_t cols = 80;
  std::string working_directory;  // the tracker's first folder, shown until the shell reports one
  std::string chat_token;         // the tracker's token for the return-to-chat mark; empty: none counts
};

// Opens the pseudo-terminal, starts the program on it and both threads.
// Everything acquired is released again on failure.
Result<std::unique_ptr<LocalTerminal>> start_local_terminal(LaunchOptions options);

// The shipped Nushell beside the running executable.
Result<std::filesystem::path> locate_bundled_nushell();
// The same rules for the executable at `self` (the running executable's path).
Result<std::filesystem::path> locate_bundled_nushell_beside(const std::filesystem::path& self);

// The shell integration set-up passed to the shell after "--execute". Its
// `<<` writes the return-to-chat mark with the token it finds in the
// environment (`kPaneTokenVariable`).
extern const std::string_view kShellIntegrationConfig;

// How the pane runs `nushell`: the configuration, `environ_entries` made
// the pane's, and a fresh random token given both to the shell (in its
// environment, which unlike its arguments other users cannot read) and to
// the tracker.
LaunchOptions pane_shell_options(const std::filesystem::path& nushell, std::string working_directory,
                                 const char* const* environ_entries);

// Starts the shipped Nushell for the pane, in the current working directory.
Result<std::unique_ptr<LocalTerminal>> launch_pane_shell(std::uint16_t rows, std::uint16_t cols);

// The thread bodies (each sets its own thread name first).
void terminal_output_worker(UniqueFd reader, EventQueue::Sender events);
void terminal_input_worker(InputQueue::Receiver inputs, EventQueue::Sender events, SharedProcessGroup foreground,
                           UniqueFd controller, UniqueFd writer, ChildProcess child,
                           std::shared_ptr<std::atomic<bool>> done);

}  // namespace mirelo::local_terminal
