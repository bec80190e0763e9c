#pragma once

#include <string_view>

namespace mirelo {

// Writes all of `text` to the file descriptor, retrying after interruptions
// and short writes; gives up silently when the descriptor fails.
void write_all(int fd, std::string_view text);

// Flushes the C and C++ standard output buffers.
void flush_stdout();

}  // namespace mirelo
