/*
 * Enforces the reply size limit as chunks arrive and maps a finished reply's status and body to a
 * value or an ApiFailure. The body is parsed before the status is checked, so an error reply's
 * JSON can supply its message.
 */
#include "api/response_reader.hpp"

#include "api/api_failure.hpp"
#include "api/json_text.hpp"
#include "base/text.hpp"

namespace mirelo::api {

Status ResponseBody::check_announced(long long length) const {
  if (length >= 0 && static_cast<unsigned long long>(length) > limit_) return fail(kResponseLimitMessage);
  return {};
}

Status ResponseBody::append(std::string_view chunk) {
  // Compares the chunk with the room left rather than adding the sizes, so the sum cannot
  // overflow.
  if (chunk.size() > limit_ - text_.size()) return fail(kResponseLimitMessage);
  text_.append(chunk);
  return {};
}

Result<nlohmann::json> read_api_response(long status, std::string_view body) {
  nlohmann::json value = parse_json_or_null(body);
  if (status >= 200 && status <= 299) return value;
  std::string message;
  // A 401 always reads as an expired session, whatever the body says.
  if (status == 401) {
    message = kSessionExpiredMessage;
  } else if (value.is_null()) {
    message = "The server could not complete that request";
  } else if (value.is_object() && value.contains("detail") && value["detail"].is_string()) {
    message = value["detail"].get<std::string>();
  } else {
    message = compact_json(value);
  }
  auto code = static_cast<std::uint16_t>(status);
  ApiFailure failure{ApiFailureKind::http(code),
                     fmt::format("{} (HTTP {})", strip_control_chars(message), code)};
  return std::unexpected(AppError::from(std::move(failure)));
}

}  // namespace mirelo::api
