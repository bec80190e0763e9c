/*
 * Reads the descriptor in chunks of at most 64 KiB until end of file or the byte limit, retrying
 * reads that a signal interrupts.
 */
#include "base/fd_read.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace mirelo {

Result<std::string> read_fd_up_to(int fd, std::uint64_t max_bytes) {
  std::string bytes;
  char buffer[65536];
  while (bytes.size() < max_bytes) {
    // Clamping `want` keeps the total from ever passing `max_bytes`; with a limit of 0 nothing is
    // read.
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, max_bytes - bytes.size()));
    ssize_t n = ::read(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(AppError::from(IoError::from_errno(errno)));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace mirelo
