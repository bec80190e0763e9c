#pragma once

// The updater's HTTP client over libcurl: user agent "mirelo-updater/" and the version,
// connect time-out 15 s, a whole-request time-out (300 s unless a request
// sets its own), redirects never followed (a 3xx answer reaches the caller as
// it is), no Referer. Requests run one after another on the calling thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "build_config.hpp"

namespace mirelo::update {

inline constexpr const char* kUpdaterUserAgent = build::kUpdaterUserAgent;

struct HttpRequest {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::chrono::milliseconds timeout{std::chrono::seconds(300)};
};

struct HttpHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;  // when the answer announces an exact length
};

class UpdaterHttp {
 public:
  using HeadHandler = std::function<Status(const HttpHead&)>;
  using ChunkHandler = std::function<Status(std::span<const std::byte>)>;

  // A failure becomes an AppError with the HTTP client's text.
  static Result<UpdaterHttp> create();

  UpdaterHttp(UpdaterHttp&&) noexcept;
  UpdaterHttp& operator=(UpdaterHttp&&) noexcept;
  ~UpdaterHttp();

  // GET `request.url`. `on_head` runs once with the final answer's status and
  // announced length before any body byte; `on_chunk` runs for every piece of
  // the body in order. An error returned by a handler stops the transfer and
  // is returned unchanged; a failure of the client itself (no connection,
  // TLS, time-out, a bad address, a broken body) becomes an AppError over an
  // HttpClientError with libcurl's text.
  Status get(const HttpRequest& request, const HeadHandler& on_head, const ChunkHandler& on_chunk);

 private:
  struct Impl;
  explicit UpdaterHttp(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Status 400 to 599 becomes an AppError with the client's status text
// ("HTTP status 404 Not Found for {url}"); other statuses
// pass.
Status check_http_status(const HttpHead& head, const std::string& url);

}  // namespace mirelo::update
