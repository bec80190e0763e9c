#include "base/output.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

namespace mirelo {

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return fail(AppError::from(IoError::last()));
      // Hung up without room: nothing will ever read what waits (a
      // pseudo-terminal whose every holder of the other side has gone
      // keeps saying "try again").
      if ((p.revents & POLLOUT) == 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        return fail(AppError::from(IoError::from_errno(EIO)));
      }
      continue;
    }
    if (n == 0) return fail(AppError::from(IoError{0, "failed to write whole buffer"}));
    return fail(AppError::from(IoError::last()));
  }
  return {};
}

void flush_stdout() {
  std::cout.flush();
  std::fflush(stdout);
}

}  // namespace mirelo
