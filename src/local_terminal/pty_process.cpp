/*
 * Creates the pseudo-terminal and spawns the pane's program on it, then tracks and signals that
 * child through a pidfd instead of its process id. open_pty yields the controller and the
 * terminal-side path. spawn_on_pty starts the program in a new session that opens that path as its
 * streams. ChildProcess waits on the pidfd and caches the status once reaped, and ChildKiller
 * holds a duplicate so another owner can kill it. resize_pty, foreground_process_group and
 * pane_environment support the terminal that runs on top.
 */
#include "local_terminal/pty_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <cerrno>
#include <string_view>

#ifndef P_PIDFD
// A fallback for headers without the pidfd id type for waitid.
#define P_PIDFD 3
#endif

namespace mirelo::local_terminal {

namespace {

// The pidfd calls by number: the C library's header lacks C++ linkage.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
// The last two arguments pass no signal info and no flags.
int signal_pidfd(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

AppError io_error(int err) { return AppError::from(IoError::from_errno(err)); }

Status send_kill(int pidfd) {
  if (signal_pidfd(pidfd, SIGKILL) != 0) return fail(io_error(errno));
  return {};
}

// posix_spawn's objects, released on every way out.
struct SpawnSetup {
  // The ready flags record which of the two objects were initialised, so the destructor only
  // destroys those after a partial setup.
  posix_spawnattr_t attr{};
  posix_spawn_file_actions_t actions{};
  bool attr_ready = false;
  bool actions_ready = false;
  ~SpawnSetup() {
    if (attr_ready) posix_spawnattr_destroy(&attr);
    if (actions_ready) posix_spawn_file_actions_destroy(&actions);
  }
};

// Returns a posix_spawn error number, or 0 on success. The caller must give it a fresh SpawnSetup.
int prepare_spawn(SpawnSetup& setup, const char* terminal_path) {
  if (int rc = posix_spawnattr_init(&setup.attr)) return rc;
  setup.attr_ready = true;
  if (int rc = posix_spawn_file_actions_init(&setup.actions)) return rc;
  setup.actions_ready = true;

  sigset_t none, all;
  sigemptyset(&none);
  // Every signal, also the two the C library keeps for itself: sigfillset
  // leaves those out, and the spawn would then hand them over ignored.
  std::memset(&all, 0xFF, sizeof all);
  if (int rc = posix_spawnattr_setsigmask(&setup.attr, &none)) return rc;
  if (int rc = posix_spawnattr_setsigdefault(&setup.attr, &all)) return rc;
  // SETSID puts the child in its own session, which lets the open below make the pty its
  // controlling terminal.
  const short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (int rc = posix_spawnattr_setflags(&setup.attr, flags)) return rc;

  // The new session leader opens the terminal side without O_NOCTTY, which
  // makes it the session's controlling terminal.
  if (int rc = posix_spawn_file_actions_addopen(&setup.actions, 0, terminal_path, O_RDWR, 0)) return rc;
  // Standard output and standard error share the terminal descriptor opened as input.
  if (int rc = posix_spawn_file_actions_adddup2(&setup.actions, 0, 1)) return rc;
  if (int rc = posix_spawn_file_actions_adddup2(&setup.actions, 0, 2)) return rc;
  // Every descriptor from 3 up is closed in the child, so none of ours leaks into the shell. This
  // is a glibc extension.
  return posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
}

}  // namespace

Status ChildKiller::kill() const { return send_kill(pidfd_.get()); }

Status ChildProcess::kill() const { return send_kill(pidfd_.get()); }

Result<std::unique_ptr<ChildKiller>> ChildProcess::clone_killer() const {
  // The duplicate is close-on-exec, so later spawns do not inherit it.
  int fd = ::fcntl(pidfd_.get(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return fail(io_error(errno));
  return std::make_unique<ChildKiller>(UniqueFd(fd));
}

Result<std::optional<ExitStatus>> ChildProcess::wait_with(int flags) {
  // After the reap, the cached status is returned, because the pidfd no longer has a child to wait
  // for.
  if (reaped_) return std::optional<ExitStatus>(status_);
  siginfo_t info{};
  while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_.get()), &info,
                  WEXITED | flags) != 0) {
    // Interrupted waits are retried, and every other error is returned.
    if (errno != EINTR) return fail(io_error(errno));
  }
  // With WNOHANG, a zero pid means the child has not ended yet.
  if (info.si_pid == 0) return std::optional<ExitStatus>{};
  if (info.si_code == CLD_EXITED) {
    status_.code = static_cast<std::uint32_t>(info.si_status);
  } else {
    status_.code = 1;
    status_.signal = signal_name(info.si_status);
  }
  reaped_ = true;
  return std::optional<ExitStatus>(status_);
}

Result<std::optional<ExitStatus>> ChildProcess::try_wait() { return wait_with(WNOHANG); }

Result<ExitStatus> ChildProcess::wait() {
  auto status = wait_with(0);
  if (!status) return error_of(status);
  // With no WNOHANG, waitid blocks until the child ends, so the optional holds a status here.
  return **status;
}

std::string signal_name(int signal) {
  // sigabbrev_np gives the name without "SIG", or null for an unknown number. For example, an
  // unknown 200 becomes "signal 200".
  if (const char* abbrev = ::sigabbrev_np(signal)) return std::string("SIG") + abbrev;
  return fmt::format("signal {}", signal);
}

Result<Pty> open_pty(std::uint16_t rows, std::uint16_t cols) {
  const auto could_not_open = [](AppError cause) {
    return fail(AppError::context("Could not open a local terminal", std::move(cause)));
  };
  Pty pty;
  // With O_NOCTTY the controller never becomes our own controlling terminal.
  pty.controller.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pty.controller.valid()) return could_not_open(io_error(errno));
  // The terminal side can only be opened once grantpt and unlockpt have succeeded.
  if (::grantpt(pty.controller.get()) != 0 || ::unlockpt(pty.controller.get()) != 0) {
    return could_not_open(io_error(errno));
  }
  std::array<char, 128> path{};
  // ptsname_r returns its error number directly instead of setting errno.
  if (int rc = ::ptsname_r(pty.controller.get(), path.data(), path.size())) return could_not_open(io_error(rc));
  pty.terminal_path = path.data();
  // The size is set before any child starts, so the shell sees it from its first read.
  if (auto resized = resize_pty(pty.controller.get(), rows, cols); !resized) return could_not_open(resized.error());
  return pty;
}

Result<UniqueFd> duplicate_fd(int fd) {
  UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!copy.valid()) return fail(io_error(errno));
  return copy;
}

Result<ChildProcess> spawn_on_pty(const Pty& pty, const PtyCommand& command) {
  const auto could_not_start = [&](int err) {
    return fail(AppError::context(fmt::format("Could not start {}", command.program_name),
                                  IoError::from_errno(err)));
  };
  SpawnSetup setup;
  if (int rc = prepare_spawn(setup, pty.terminal_path.c_str())) return could_not_start(rc);

  std::vector<char*> argv;
  // The program path also serves as argv[0]. const_cast is needed because posix_spawn takes char*
  // const*, and the strings outlive the call.
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : command.env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn reports failure through its return value, not through errno.
  if (int rc = ::posix_spawn(&pid, command.program.c_str(), &setup.actions, &setup.attr, argv.data(),
                             envp.data())) {
    return could_not_start(rc);
  }
  // The child stays unreaped until we wait for it, so its id cannot be reused
  // before the pidfd holds it.
  UniqueFd pidfd(open_pidfd(pid));
  if (!pidfd.valid()) {
    // errno is saved before kill and waitpid can overwrite it.
    int err = errno;
    ::kill(pid, SIGKILL);
    // The child is reaped, retrying on EINTR, so the failed start leaves no zombie.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return could_not_start(err);
  }
  return ChildProcess(pid, std::move(pidfd));
}

Status resize_pty(int controller, std::uint16_t rows, std::uint16_t cols) {
  winsize size{};
  size.ws_row = rows;
  size.ws_col = cols;
  // Changing the size also makes the kernel signal the terminal's foreground group.
  if (::ioctl(controller, TIOCSWINSZ, &size) != 0) return fail(io_error(errno));
  return {};
}

std::uint32_t foreground_process_group(int controller) {
  pid_t group = ::tcgetpgrp(controller);
  // tcgetpgrp gives -1 on error, which becomes 0, the "none" value that shutdown skips.
  return group > 0 ? static_cast<std::uint32_t>(group) : 0;
}

std::vector<std::string> pane_environment(const char* const* environ_entries) {
  // The pane token too: a client started inside a pane gives its own shells
  // a token of their own. And a tmux the client runs in: the pane is not
  // that tmux, and programs that believe they talk to it wrap their output in
  // sequences meant for it.
  static constexpr std::string_view kDropped[] = {"TERM", "COLORTERM", "MIRELO_TOKEN", "MIRELO_ACCESS_TOKEN",
                                                  "MIRELO_REFRESH_TOKEN", kPaneTokenVariable, "TMUX", "TMUX_PANE"};
  std::vector<std::string> env;
  for (auto entry = environ_entries; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    // The name is everything before the first '='. An entry without '=' is compared whole.
    std::string_view name = text.substr(0, text.find('='));
    bool dropped = false;
    for (auto d : kDropped) dropped = dropped || d == name;
    // Duplicates and entry order are kept as given.
    if (!dropped) env.emplace_back(text);
  }
  // TERM and COLORTERM were dropped above, so these are the only copies, and they come last. A
  // null environ_entries yields just these two.
  env.emplace_back("TERM=xterm-256color");
  env.emplace_back("COLORTERM=truecolor");
  return env;
}

}  // namespace mirelo::local_terminal
