#pragma once

// The client of the service's API: the origin, the account, and the session
// token in one shared cell that is wiped when its last holder drops it.
// Copies are cheap and share the token; they are read-only once the caller
// has set the account id.

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "api/http_method.hpp"
#include "base/error.hpp"
#include "build_config.hpp"

namespace mirelo::api {

inline constexpr const char* kUserAgent = build::kApiUserAgent;
inline constexpr const char* kApiBase = "/api/v1/terminal/";
inline constexpr long kConnectTimeoutMs = 10'000;
inline constexpr long kRequestTimeoutMs = 120'000;

// A secret held in one heap buffer that is overwritten with zeros when freed.
class TokenCell {
 public:
  explicit TokenCell(std::string_view text);
  ~TokenCell();
  TokenCell(const TokenCell&) = delete;
  TokenCell& operator=(const TokenCell&) = delete;
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_;
};

struct ApiClient {
  std::string origin;      // normalised, no trailing "/"
  std::string account_id;  // empty: JSON calls send no account header
  std::shared_ptr<const TokenCell> token;

  std::string_view token_text() const { return token ? token->view() : std::string_view{}; }
  // origin + "/api/v1/terminal/" + path
  std::string api_url(std::string_view path) const;
};

// Sets up the HTTP library once per process (done by new_api_client).
Status init_http_library();

Result<ApiClient> new_api_client(std::string origin, std::string_view token);

// One blocking JSON call: the reply's value, or an error (an ApiFailure of
// kind Http for an error status; "Could not reach Mirelo. ..." over the
// client's error when no reply arrived).
Result<nlohmann::json> send_api_request(const ApiClient& client, HttpMethod method, std::string_view path,
                                        const std::optional<nlohmann::json>& body = std::nullopt);

}  // namespace mirelo::api
