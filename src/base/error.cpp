/*
 * Builds IoErrors from errno values and puts a caller's context message over JSON or I/O causes.
 */
#include "base/error.hpp"

#include <cerrno>
#include <cstring>

namespace mirelo {

IoError IoError::from_errno(int err) {
  return IoError{err, fmt::format("{} (os error {})", std::strerror(err), err)};
}

// Reads errno when called, so it must come before any other call that could change errno.
IoError IoError::last() { return from_errno(errno); }

AppError with_json_context(std::string message, JsonError cause) {
  return AppError::context(std::move(message), std::move(cause));
}

AppError with_io_context(std::string message, IoError cause) {
  return AppError::context(std::move(message), std::move(cause));
}

}  // namespace mirelo
