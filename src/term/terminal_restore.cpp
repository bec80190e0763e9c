/*
 * Puts the terminal back on normal release, uncaught exceptions, exit and fatal signals, all
 * driven by the g_terminal_state flags. The guard's destructor turns bracketed paste off and
 * leaves the terminal mode; emergency_restore does the same with only write(2) and tcsetattr, and
 * the signal, terminate and exit hooks all call it. Each flag is cleared with exchange before its
 * undo, so when the guard and a hook both run, each step is undone once.
 */
#include "term/terminal_restore.hpp"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "term/raw_mode.hpp"
#include "term/sequences.hpp"
#include "term/terminal_state.hpp"

namespace mirelo::term {
namespace {

using detail::g_terminal_state;
using detail::kInputFd;
using detail::kOutputFd;

// Signals whose default action ends the process.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT, SIGTRAP, SIGSYS,  SIGQUIT,
                                 SIGTERM, SIGHUP,  SIGINT,  SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
                                 SIGXFSZ};

std::terminate_handler g_previous_terminate = nullptr;

void on_fatal_signal(int sig) {
  // errno is saved and put back because the restore's calls may change it.
  const int saved = errno;
  emergency_restore();
  // SA_RESETHAND has put the default action back and SA_NODEFER leaves the
  // signal unblocked, so raising it again ends the process as it would have.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
  errno = saved;
}

[[noreturn]] void on_terminate() {
  emergency_restore();
  // The previous handler runs after the restore; abort follows in case it returns.
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

void on_exit() { emergency_restore(); }

}  // namespace

TerminalRestoreGuard::~TerminalRestoreGuard() {
  g_terminal_state.bracketed_paste.store(false);
  if (write_fully(kOutputFd, kDisableBracketedPaste)) std::fflush(stdout);
  leave_terminal_mode();
}

void emergency_restore() noexcept {
  // All three flags are taken before any write, so a restore that runs afterwards finds nothing to
  // undo.
  const bool paste = g_terminal_state.bracketed_paste.exchange(false);
  const bool alternate = g_terminal_state.alternate_screen.exchange(false);
  const bool raw = g_terminal_state.raw.exchange(false);
  if (paste) write_fully(kOutputFd, kDisableBracketedPaste);
  if (alternate || raw) {
    write_fully(kOutputFd, kResetStyle);
    write_fully(kOutputFd, kShowCursor);
  }
  if (alternate) write_fully(kOutputFd, kLeaveAlternateScreen);
  // has_original keeps tcsetattr from being given settings that were never saved.
  if (raw && g_terminal_state.has_original.load()) {
    ::tcsetattr(kInputFd, TCSANOW, &g_terminal_state.original);
  }
}

void install_crash_hook() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int sig : kFatalSignals) {
    // A signal that already has a handler (or is ignored) is left to it.
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
        (current.sa_flags & SA_SIGINFO) == 0) {
      ::sigaction(sig, &action, nullptr);
    }
  }
  // The previous terminate handler is kept so on_terminate can hand over to it.
  g_previous_terminate = std::set_terminate(on_terminate);
  std::atexit(on_exit);
}

}  // namespace mirelo::term
