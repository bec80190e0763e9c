#pragma once

// Reading the service's replies: the size limit and the meaning of a status.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace mirelo::api {

inline constexpr std::size_t kResponseLimit = 16 * 1024 * 1024;
inline constexpr const char* kResponseLimitMessage = "Response exceeded the terminal client limit";
inline constexpr const char* kSessionExpiredMessage = "Session expired or revoked. Run `mirelo login` again.";

// A reply body held whole in memory; a chunk that would take it past the
// limit is refused before it is appended (exactly the limit is accepted).
class ResponseBody {
 public:
  explicit ResponseBody(std::size_t limit = kResponseLimit) : limit_(limit) {}
  Status check_announced(long long length) const;  // an exact length from the reply's head
  Status append(std::string_view chunk);
  const std::string& text() const { return text_; }

 private:
  std::size_t limit_;
  std::string text_;
};

// The value of a complete reply: the parsed body (null when empty or not
// JSON) on 2xx; otherwise an ApiFailure of kind Http whose message reads
// "{} (HTTP {})".
Result<nlohmann::json> read_api_response(long status, std::string_view body);

}  // namespace mirelo::api
