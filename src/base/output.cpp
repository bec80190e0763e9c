#include "base/output.hpp"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace mirelo {

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void flush_stdout() {
  std::cout.flush();
  std::fflush(stdout);
}

}  // namespace mirelo
