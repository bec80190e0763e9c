#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "base/error.hpp"

namespace mirelo {

// Reads from `fd` until the end of the file or until `max_bytes` bytes are in
// hand, whichever comes first. The caller keeps and closes the descriptor.
Result<std::string> read_fd_up_to(int fd, std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max());

}  // namespace mirelo
