#pragma once

// The program's one error value. An AppError displays as its outermost
// message only; it may sit over a cause (another AppError, possibly carrying a
// typed payload such as an I/O error or an ApiFailure). `find<T>()` looks for a
// payload of type T in the error itself and through every context layer.

#include <expected>
#include <fmt/format.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace mirelo {

// Typed causes that the program converts into AppErrors.
struct IoError {
  int code = 0;          // errno value
  std::string text;      // display text ("No such file or directory (os error 2)")
  static IoError from_errno(int err);
  static IoError last();  // from the current errno
  const std::string& message() const { return text; }
};

// A typed cause that is its display text and nothing more; the tag keeps the
// kinds apart for `find<T>()`.
template <class Tag>
struct TextError {
  std::string text;
  const std::string& message() const { return text; }
};

using JsonError = TextError<struct JsonErrorTag>;
using UuidParseError = TextError<struct UuidParseErrorTag>;
using UrlParseError = TextError<struct UrlParseErrorTag>;
using SemverParseError = TextError<struct SemverParseErrorTag>;

// A failure of the HTTP client itself (no connection, TLS, time-out, broken body).
struct HttpClientError {
  int curl_code = 0;
  std::string text;
  const std::string& message() const { return text; }
};

class AppError {
 public:
  AppError() = default;

  // A fixed or formatted message.
  explicit AppError(std::string message) : message_(std::move(message)) {}

  template <class... Args>
  static AppError format(fmt::format_string<Args...> fmt, Args&&... args) {
    return AppError(fmt::format(fmt, std::forward<Args>(args)...));
  }

  // From a typed cause; the message is the cause's own display text.
  template <class T>
  static AppError from(T cause) {
    AppError e(std::string(cause.message()));
    e.payload_ = std::make_shared<const T>(std::move(cause));
    e.payload_type_ = &typeid(T);
    return e;
  }

  // A context message over a cause.
  static AppError context(std::string message, AppError cause) {
    AppError e(std::move(message));
    e.cause_ = std::make_shared<const AppError>(std::move(cause));
    return e;
  }
  template <class T>
  static AppError context(std::string message, T cause) {
    return context(std::move(message), from(std::move(cause)));
  }

  // The outermost message: the only text ever shown.
  const std::string& message() const { return message_; }
  const AppError* cause() const { return cause_.get(); }

  // The kind test: the payload of type T in this error or any cause below it.
  template <class T>
  const T* find() const {
    for (const AppError* e = this; e != nullptr; e = e->cause_.get()) {
      if (e->payload_type_ != nullptr && *e->payload_type_ == typeid(T)) {
        return static_cast<const T*>(e->payload_.get());
      }
    }
    return nullptr;
  }
  template <class T>
  bool is() const { return find<T>() != nullptr; }

 private:
  std::string message_;
  std::shared_ptr<const void> payload_;
  const std::type_info* payload_type_ = nullptr;
  std::shared_ptr<const AppError> cause_;
};

template <class T>
using Result = std::expected<T, AppError>;
using Status = std::expected<void, AppError>;

inline std::unexpected<AppError> fail(std::string message) {
  return std::unexpected(AppError(std::move(message)));
}
inline std::unexpected<AppError> fail(AppError error) {
  return std::unexpected(std::move(error));
}

// The error of a failed Result or Status, ready to return from a function of
// any result type: the one way an error is passed up.
template <class R>
auto error_of(R&& failed) {
  using Error = std::remove_cvref_t<decltype(std::forward<R>(failed).error())>;
  return std::unexpected<Error>(std::forward<R>(failed).error());
}

// A context message of the caller's over a JSON or an I/O error.
AppError with_json_context(std::string message, JsonError cause);
AppError with_io_context(std::string message, IoError cause);

}  // namespace mirelo
