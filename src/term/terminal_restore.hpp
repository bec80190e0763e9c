#pragma once

namespace mirelo::term {

// Undoes the chat's terminal setup when released: bracketed paste off (and
// standard output flushed when that write succeeded), then raw mode and the
// alternate screen left. Never fails and never throws, so it is safe while
// unwinding.
class TerminalRestoreGuard {
 public:
  TerminalRestoreGuard() = default;
  TerminalRestoreGuard(const TerminalRestoreGuard&) = delete;
  TerminalRestoreGuard& operator=(const TerminalRestoreGuard&) = delete;
  ~TerminalRestoreGuard();
};

// Installs, once per process, the hooks that restore the terminal when the
// program dies while the terminal is changed: a terminate handler (for an
// uncaught exception; it restores, then hands over to the previous handler),
// an exit hook, and handlers of the signals whose default action ends the
// process (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM, SIGHUP, SIGINT,
// SIGQUIT, SIGPIPE and the like), which restore with async-signal-safe writes
// and tcsetattr, then die by the signal's default action. A signal that
// already has a handler or is ignored keeps it; a handler installed later
// (the chat's interrupt handling) replaces ours. enter_terminal_mode installs
// the hooks itself.
void install_crash_hook();

// What the crash hook does: bracketed paste off, cursor shown, style reset,
// alternate screen left, original terminal settings back. Async-signal-safe;
// does nothing when the terminal is not changed.
void emergency_restore() noexcept;

}  // namespace mirelo::term
