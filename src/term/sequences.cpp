/*
 * Builds cursor-movement sequences and writes byte strings with plain write(2) loops that need no
 * allocation.
 */
#include "term/sequences.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace mirelo::term {

void append_move_cursor(std::string& out, std::uint16_t x, std::uint16_t y) {
  // 24 bytes hold ESC, '[', two numbers of at most five digits, ';' and 'H'.
  char buf[24];
  char* p = buf;
  *p++ = '\x1b';
  *p++ = '[';
  // The terminal counts from 1, so x = 0, y = 0 becomes ESC [ 1 ; 1 H.
  p = std::to_chars(p, buf + sizeof buf, unsigned{y} + 1).ptr;
  *p++ = ';';
  p = std::to_chars(p, buf + sizeof buf, unsigned{x} + 1).ptr;
  *p++ = 'H';
  out.append(buf, p);
}

std::string move_cursor(std::uint16_t x, std::uint16_t y) {
  std::string out;
  append_move_cursor(out, x, y);
  return out;
}

bool write_fully(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A write of 0 bytes or any error other than EINTR gives false; what was written so far
      // stays written.
      return false;
    }
  }
  return true;
}


}  // namespace mirelo::term
