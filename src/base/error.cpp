#include "base/error.hpp"

#include <cerrno>
#include <cstring>

namespace mirelo {

IoError IoError::from_errno(int err) {
  return IoError{err, fmt::format("{} (os error {})", std::strerror(err), err)};
}

IoError IoError::last() { return from_errno(errno); }

AppError with_attachment_id_context(UuidParseError cause) {
  return AppError::context("Choose an attachment ID shown in this conversation", std::move(cause));
}

AppError with_release_version_context(SemverParseError cause) {
  return AppError::context("The published release version is invalid", std::move(cause));
}

AppError with_json_context(std::string message, JsonError cause) {
  return AppError::context(std::move(message), std::move(cause));
}

AppError with_unreachable_context(HttpClientError cause) {
  return AppError::context("Could not reach Mirelo. Your draft is safe; try again.", std::move(cause));
}

AppError with_io_context(std::string message, IoError cause) {
  return AppError::context(std::move(message), std::move(cause));
}

}  // namespace mirelo
