/*
 * Reports whether the standard streams are terminals, and reads a terminal's window size in cells
 * through the TIOCGWINSZ ioctl.
 */
#include "term/tty.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace mirelo::term {

bool stdin_is_terminal() { return ::isatty(0) == 1; }
bool stdout_is_terminal() { return ::isatty(1) == 1; }

Result<ResizeEvent> window_size(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return fail(AppError::from(IoError::last()));
  return ResizeEvent{ws.ws_col, ws.ws_row};
}

}  // namespace mirelo::term
