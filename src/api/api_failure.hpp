#pragma once

// A classified failure of a request: the user-facing message and what failed.

#include <cstdint>
#include <string>

namespace mirelo::api {

enum class ApiFailureKindTag { Transport, Http, Local };

struct ApiFailureKind {
  ApiFailureKindTag tag = ApiFailureKindTag::Local;
  std::uint16_t status = 0;  // the reply's status when tag is Http

  static ApiFailureKind transport() { return {ApiFailureKindTag::Transport, 0}; }
  static ApiFailureKind http(std::uint16_t status) { return {ApiFailureKindTag::Http, status}; }
  static ApiFailureKind local() { return {ApiFailureKindTag::Local, 0}; }
  bool operator==(const ApiFailureKind&) const = default;
};

struct ApiFailure {
  ApiFailureKind kind;
  std::string text;  // complete, already free of control characters

  const std::string& message() const { return text; }
  bool is_transport() const { return kind.tag == ApiFailureKindTag::Transport; }
  bool is_http(std::uint16_t status) const {
    return kind.tag == ApiFailureKindTag::Http && kind.status == status;
  }
  bool operator==(const ApiFailure&) const = default;
};

// "ApiFailure { kind: Http(404), message: "..." }"
std::string debug_string(const ApiFailure& failure);

}  // namespace mirelo::api
