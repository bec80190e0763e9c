#pragma once

// One HTTP exchange with the service on a curl easy handle: the request frame
// (user agent, time-outs, no redirects, checked headers, an optional body)
// and the reply read under its limits, either into memory or, for a
// download, into a new file. The same transfer runs blocking in the command
// flows and on the connection worker's multi handle in the chat.

#include <curl/curl.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_client.hpp"
#include "api/http_method.hpp"
#include "api/response_reader.hpp"
#include "base/error.hpp"
#include "base/unique_fd.hpp"

namespace mirelo::api {

inline constexpr std::uint64_t kDownloadLimit = 104'857'600;
inline constexpr const char* kDownloadLimitMessage = "Terminal downloads are limited to 100 MB";
// The request frame's message over a failure of the HTTP client itself.
AppError with_unreachable_context(HttpClientError cause);

inline constexpr const char* kDownloadExistsMessage =
    "Choose a new destination filename; existing files are never replaced";

struct RequestSpec {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  std::vector<std::string> headers;  // complete lines: "name: value", or "name;" for an empty value
  std::optional<std::string> body;
  // Whether a failure before any reply arrived reads "Could not reach
  // Mirelo. ..." over the client's error (the JSON calls), or is the client's
  // error itself (the attachment requests).
  bool wrap_unreachable = true;
  // When set, a 2xx reply's body goes into this new file (created only then,
  // never replacing one) and the value is {"bytes": n, "downloaded": true}.
  std::optional<std::filesystem::path> download_to;
};

// "name: value", or "name;" when the value is empty. A value holding a
// control character other than tab would split into two headers on the wire
// or be refused by the service: it is refused here, before anything is sent.
Result<std::string> header_line(std::string_view name, std::string_view value);

// The bearer and account headers of a client. With `always`, both go out
// even when empty (the attachment requests); otherwise only non-empty ones.
Result<std::vector<std::string>> auth_headers(const ApiClient& client, bool always);

// The URL of an API path after the path's segments were checked.
Result<std::string> checked_api_url(const ApiClient& client, std::string_view path);

class HttpTransfer {
 public:
  static Result<std::unique_ptr<HttpTransfer>> create(RequestSpec spec);
  ~HttpTransfer();  // an unfinished download closes and removes its file
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  CURL* handle() const { return easy_; }

  // The result once curl reports the transfer done with `code`.
  Result<nlohmann::json> finish(CURLcode code);

  // Runs the transfer on the calling thread.
  Result<nlohmann::json> perform();

 private:
  explicit HttpTransfer(RequestSpec spec);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
  bool take_chunk(std::string_view chunk);
  Status open_download();
  void discard_download();

  RequestSpec spec_;
  CURL* easy_ = nullptr;
  curl_slist* header_list_ = nullptr;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  ResponseBody body_;
  std::optional<AppError> local_error_;  // a failure of our own callbacks
  bool first_chunk_ = true;
  bool body_to_file_ = false;
  UniqueFd download_;  // the new file a download is written to
  bool download_done_ = false;
  std::uint64_t downloaded_ = 0;
};

}  // namespace mirelo::api
