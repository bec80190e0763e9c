#pragma once

#include <cstdint>

#include "base/error.hpp"
#include "term/events.hpp"

namespace mirelo::term {

// Whether standard input / standard output is a terminal.
bool stdin_is_terminal();
bool stdout_is_terminal();

// The window size of the terminal on `fd`, in cells.
Result<ResizeEvent> window_size(int fd = 1);

}  // namespace mirelo::term
