/*
 * Builds the API client and runs single blocking JSON calls. new_api_client puts the token in a
 * shared cell that wipes itself, after making sure the HTTP library is set up. send_api_request
 * assembles a RequestSpec from a checked URL, the auth headers and a compact JSON body, then runs
 * it through one HttpTransfer on the calling thread.
 */
#include "api/api_client.hpp"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <cstring>
#include <mutex>

#include "api/http_transfer.hpp"
#include "api/json_text.hpp"

namespace mirelo::api {

// Copies the text and a terminating NUL into a buffer of exact size; size_ excludes the NUL, so an
// empty token gives a one-byte buffer holding only '\0'.
TokenCell::TokenCell(std::string_view text) : data_(new char[text.size() + 1]), size_(text.size()) {
  std::memcpy(data_.get(), text.data(), text.size());
  data_[size_] = '\0';
}

// Wipes size_ + 1 bytes so the trailing NUL written by the constructor is covered too.
TokenCell::~TokenCell() { OPENSSL_cleanse(data_.get(), size_ + 1); }

std::string ApiClient::api_url(std::string_view path) const {
  std::string url;
  url.reserve(origin.size() + std::strlen(kApiBase) + path.size());
  url += origin;
  url += kApiBase;
  url += path;
  return url;
}

Status init_http_library() {
  static std::once_flag once;
  static CURLcode init = CURLE_OK;
  // call_once runs curl_global_init once per process even with concurrent callers; a failed code
  // is kept and returned to every later call, since the lambda never runs again.
  std::call_once(once, [] { init = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (init != CURLE_OK) return std::unexpected(AppError::from(HttpClientError{init, curl_easy_strerror(init)}));
  return {};
}

Result<ApiClient> new_api_client(std::string origin, std::string_view token) {
  auto cell = std::make_shared<const TokenCell>(token);
  if (auto ready = init_http_library(); !ready) return error_of(ready);
  // The account id starts empty, so calls send no account header until the caller sets one.
  return ApiClient{std::move(origin), std::string{}, std::move(cell)};
}

Result<nlohmann::json> send_api_request(const ApiClient& client, HttpMethod method, std::string_view path,
                                        const std::optional<nlohmann::json>& body) {
  RequestSpec spec;
  spec.method = method;
  auto url = checked_api_url(client, path);
  if (!url) return error_of(url);
  spec.url = std::move(*url);
  // false: an empty token or an empty account id leaves its header out instead of sending it
  // empty.
  auto headers = auth_headers(client, false);
  if (!headers) return error_of(headers);
  spec.headers = std::move(*headers);
  if (body) {
    spec.body = compact_json(*body);
    spec.headers.emplace_back("content-type: application/json");
  }
  auto transfer = HttpTransfer::create(std::move(spec));
  if (!transfer) return error_of(transfer);
  // perform blocks in curl_easy_perform and then classifies the outcome through finish.
  return (*transfer)->perform();
}

}  // namespace mirelo::api
