#pragma once

#include <string_view>

#include "base/error.hpp"

namespace mirelo {

// Writes all of `bytes` to the file descriptor: retries after interruptions
// and short writes, and waits while a non-blocking descriptor is full; fails
// when it is full and hung up. The one loop of the program that writes a
// whole buffer.
Status write_all(int fd, std::string_view bytes);

// Flushes the C and C++ standard output buffers.
void flush_stdout();

}  // namespace mirelo
