/*
 * Starts and stops a pane shell: a bundled Nushell running in a pseudo-terminal, served by two
 * threads. start_local_terminal opens the pty and spawns the child. It then gives a reader
 * descriptor to a detached output thread, and gives the controller, a writer descriptor and the
 * child itself to the input thread. The LocalTerminal keeps the queue ends, a killer, the shared
 * foreground group and the screen parser. shutdown undoes this without blocking. launch_pane_shell
 * finds the executable beside the running program and builds the shell's arguments and environment
 * with pane_shell_options.
 */
#include "local_terminal/local_terminal.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "base/text.hpp"
#include "base/uuid.hpp"

namespace mirelo::local_terminal {

// The process environment, which becomes the pane environment after filtering.
extern "C" char** environ;

// Nushell settings run through "--execute". They turn on OSC 133 prompt marks and OSC 7 directory
// reports. They also define "<<", which prints OSC 777;mirelo;chat;token terminated by BEL, the
// four-part shape that handle_osc_sequence accepts.
const std::string_view kShellIntegrationConfig =
    "$env.config.show_banner = false; $env.config.shell_integration.osc133 = true; "
    "$env.config.shell_integration.osc7 = true; def \"<<\" [] { print --no-newline "
    "$\"\\u{1b}]777;mirelo;chat;($env.MIRELO_PANE_TOKEN)\\u{7}\" }";

void LocalTerminal::shutdown() {
  // Later calls skip the teardown but still drop the queue ends below.
  if (!closed) {
    closed = true;
    (void)input_sender.try_send(input::Shutdown{});
    // The hang-up goes only to a still-running shell, and only when a foreground group was seen: 0
    // means none was reported. The negative id signals the whole group.
    if (!exit_status && foreground_group) {
      if (std::uint32_t group = foreground_group->load(std::memory_order_relaxed); group > 0) {
        ::kill(-static_cast<pid_t>(group), SIGHUP);
      }
    }
    if (killer) {
      (void)killer->kill();
      killer.reset();
    }
    if (input_worker) {
      // A thread that still runs is left to end by itself.
      if (input_worker_done && input_worker_done->load()) {
        input_worker->join();
      } else {
        input_worker->detach();
      }
      input_worker.reset();
    }
  }
  // Dropping the sender and receiver closes this side of both queues.
  input_sender.reset();
  event_receiver.reset();
}

Result<std::unique_ptr<LocalTerminal>> start_local_terminal(LaunchOptions options) {
  // Both sizes are clamped to at least 1, so a zero-sized window is never set.
  const std::uint16_t rows = std::max<std::uint16_t>(options.rows, 1);
  const std::uint16_t cols = std::max<std::uint16_t>(options.cols, 1);
  auto pty = open_pty(rows, cols);
  if (!pty) return error_of(pty);
  // The reader and writer are separate duplicates of the controller. The controller itself is
  // later moved into the input thread.
  auto reader = duplicate_fd(pty->controller.get());
  if (!reader) return fail(AppError::context("Could not read the local terminal", reader.error()));
  auto writer = duplicate_fd(pty->controller.get());
  if (!writer) return fail(AppError::context("Could not write to the local terminal", writer.error()));
  auto child = spawn_on_pty(*pty, options.command);
  if (!child) return error_of(child);

  // Kills and reaps the child, then reports the failure. It is only valid while this function
  // still owns the child.
  const auto abandon = [&](std::string message, AppError cause) {
    (void)child->kill();
    (void)child->wait();
    return fail(AppError::context(std::move(message), std::move(cause)));
  };
  auto killer = child->clone_killer();
  if (!killer) {
    return abandon(fmt::format("Could not start {}", options.command.program_name), killer.error());
  }

  auto term = std::make_unique<LocalTerminal>();
  term->program_name = options.command.program_name;
  term->killer = std::move(*killer);
  term->foreground_group = std::make_shared<std::atomic<std::uint32_t>>(0);
  term->input_worker_done = std::make_shared<std::atomic<bool>>(false);
  auto [input_sender, input_receiver] = InputQueue::create(kQueueCapacity);
  auto [event_sender, event_receiver] = EventQueue::create(kQueueCapacity);

  try {
    // The output thread gets a copy of the event sender. This has to happen before the sender is
    // moved into the input thread below.
    std::thread(terminal_output_worker, std::move(*reader), event_sender).detach();
  } catch (const std::system_error& e) {
    return abandon("Could not start the terminal output reader",
                   AppError::from(IoError::from_errno(e.code().value())));
  }
  try {
    term->input_worker.emplace(terminal_input_worker, std::move(input_receiver), std::move(event_sender),
                               term->foreground_group, std::move(pty->controller), std::move(*writer),
                               std::move(*child), term->input_worker_done);
  } catch (const std::system_error& e) {
    (void)term->killer->kill();
    term->killer.reset();
    return fail(AppError::context("Could not start the terminal input worker",
                                  IoError::from_errno(e.code().value())));
  }

  ShellIntegrationTracker tracker;
  // The starting folder is sanitized like any directory the shell reports later.
  tracker.working_directory = sanitize_terminal_text(options.working_directory);
  tracker.chat_token = std::move(options.chat_token);
  term->parser = std::make_unique<TerminalScreen>(rows, cols, std::move(tracker));
  term->input_sender = std::move(input_sender);
  term->event_receiver = std::move(event_receiver);
  return term;
}

Result<std::filesystem::path> locate_bundled_nushell_beside(const std::filesystem::path& self) {
  // A path with no folder part (a bare name) gives no installation folder to look in.
  if (!self.has_parent_path() || self.parent_path().empty()) {
    return fail("Could not locate Mirelo's installation folder");
  }
  const auto candidate = self.parent_path() / "mirelo-nu";
  struct stat info{};
  // The candidate must exist and be a regular file. Directories and missing files give the
  // reinstall message.
  if (::stat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return fail("Bundled Nushell is missing. Re-run the Mirelo installer to restore mirelo-nu.");
  }
  if (::stat(candidate.c_str(), &info) != 0) return fail(AppError::from(IoError::last()));
  // Any one of the owner, group or other execute bits is enough.
  if ((info.st_mode & 0111) == 0) {
    return fail("Bundled Nushell cannot run. Re-run the Mirelo installer to repair its permissions.");
  }
  return candidate;
}

Result<std::filesystem::path> locate_bundled_nushell() {
  std::error_code ec;
  // On Linux, /proc/self/exe resolves to the running executable's path.
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    return fail(AppError::context("Could not locate Mirelo's bundled Nushell", IoError::from_errno(ec.value())));
  }
  return locate_bundled_nushell_beside(self);
}

LaunchOptions pane_shell_options(const std::filesystem::path& nushell, std::string working_directory,
                                 const char* const* environ_entries) {
  LaunchOptions options;
  options.command.program = nushell.string();
  options.command.args = {"--interactive", "--execute", std::string(kShellIntegrationConfig)};
  options.command.program_name = "Nushell";
  // The token is appended after pane_environment removes any inherited pane token, so the shell
  // sees only this one.
  options.command.env = pane_environment(environ_entries);
  options.chat_token = random_uuid();
  options.command.env.push_back(fmt::format("{}={}", kPaneTokenVariable, options.chat_token));
  options.working_directory = std::move(working_directory);
  return options;
}

Result<std::unique_ptr<LocalTerminal>> launch_pane_shell(std::uint16_t rows, std::uint16_t cols) {
  auto nushell = locate_bundled_nushell();
  if (!nushell) return error_of(nushell);
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) {
    return fail(AppError::context("Could not find the local working directory", IoError::from_errno(ec.value())));
  }
  // The working directory is made valid UTF-8 before it reaches the tracker.
  LaunchOptions options = pane_shell_options(*nushell, replace_invalid_utf8(cwd.native()), environ);
  options.rows = rows;
  options.cols = cols;
  return start_local_terminal(std::move(options));
}

}  // namespace mirelo::local_terminal
