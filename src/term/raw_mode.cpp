/*
 * Switches the terminal between its original settings and raw mode and enters or leaves the
 * alternate screen, recording each step in the shared g_terminal_state flags that the crash hook
 * also reads. enable_raw_mode saves the original termios before applying raw mode.
 * enter_terminal_mode installs the crash hook, then raw mode, then the alternate screen, and
 * undoes raw mode if the screen switch fails. leave_terminal_mode clears each flag with exchange,
 * so a step already undone is skipped.
 */
#include "term/raw_mode.hpp"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/output.hpp"
#include "term/sequences.hpp"
#include "term/terminal_restore.hpp"
#include "term/terminal_state.hpp"

namespace mirelo::term {

using detail::g_terminal_state;
using detail::kInputFd;
using detail::kOutputFd;

Status enable_raw_mode() {
  // A second call returns early and keeps the settings saved by the first.
  if (g_terminal_state.raw.load()) return {};
  termios original{};
  if (::tcgetattr(kInputFd, &original) != 0) return fail(AppError::from(IoError::last()));
  termios raw = original;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // A read returns as soon as one byte is available, with no timer.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // The original settings are in place before the flag says so: the crash
  // hook reads them without a lock.
  g_terminal_state.original = original;
  g_terminal_state.has_original.store(true);
  if (::tcsetattr(kInputFd, TCSADRAIN, &raw) != 0) return fail(AppError::from(IoError::last()));
  g_terminal_state.raw.store(true);
  return {};
}

Status disable_raw_mode() {
  if (!g_terminal_state.raw.load()) return {};
  if (::tcsetattr(kInputFd, TCSADRAIN, &g_terminal_state.original) != 0) {
    return fail(AppError::from(IoError::last()));
  }
  g_terminal_state.raw.store(false);
  return {};
}

bool raw_mode_enabled() { return g_terminal_state.raw.load(); }

Status enter_terminal_mode() {
  install_crash_hook();
  if (auto raw = enable_raw_mode(); !raw) return error_of(raw);
  // Set before the write, so a crash during the write still leaves the alternate screen.
  g_terminal_state.alternate_screen.store(true);
  if (auto written = write_all(kOutputFd, kEnterAlternateScreen); !written) {
    g_terminal_state.alternate_screen.store(false);
    (void)disable_raw_mode();
    return error_of(written);
  }
  return {};
}

void leave_terminal_mode() noexcept {
  // exchange clears the flag and reports whether it was set, so a step the crash hook already
  // undid is not undone again.
  if (g_terminal_state.alternate_screen.exchange(false)) {
    write_fully(kOutputFd, kLeaveAlternateScreen);
  }
  if (g_terminal_state.raw.exchange(false)) ::tcsetattr(kInputFd, TCSADRAIN, &g_terminal_state.original);
}

Status enable_bracketed_paste() {
  g_terminal_state.bracketed_paste.store(true);
  if (auto written = write_all(kOutputFd, kEnableBracketedPaste); !written) return error_of(written);
  if (std::fflush(stdout) != 0) return fail(AppError::from(IoError::last()));
  return {};
}

}  // namespace mirelo::term
