/*
 * Renders an ApiFailure for debugging: the kind, with the status for Http, and the message quoted
 * through fmt's {:?} debug format.
 */
#include "api/api_failure.hpp"

#include <fmt/format.h>

namespace mirelo::api {

std::string debug_string(const ApiFailure& failure) {
  std::string kind;
  switch (failure.kind.tag) {
    case ApiFailureKindTag::Transport: kind = "Transport"; break;
    case ApiFailureKindTag::Http: kind = fmt::format("Http({})", failure.kind.status); break;
    case ApiFailureKindTag::Local: kind = "Local"; break;
  }
  return fmt::format("ApiFailure {{ kind: {}, message: {:?} }}", kind, failure.text);
}

}  // namespace mirelo::api
