/*
 * Reads up to 4096 bytes once, then a zero-timeout poll tells the parser whether the input
 * drained; end of file marks the reader ended and flushes the parser a single time.
 */
#include "term/input_reader.hpp"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace mirelo::term {

Status InputReader::read() {
  if (ended_) return {};
  std::array<char, 4096> buf{};
  const ssize_t n = ::read(fd_, buf.data(), buf.size());
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return {};
    return fail(AppError::from(IoError::last()));
  }
  if (n == 0) {
    ended_ = true;
    parser_.finish();
    return {};
  }
  pollfd p{fd_, POLLIN, 0};
  const bool more = ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
  parser_.feed(std::string_view(buf.data(), static_cast<std::size_t>(n)), !more);
  return {};
}

}  // namespace mirelo::term
