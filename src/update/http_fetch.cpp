/*
 * Runs HTTP GET requests through one reused libcurl easy handle and turns libcurl's callbacks into
 * the caller's head and chunk handlers. UpdaterHttp::create initializes libcurl globally once per
 * process and makes the handle. get resets the handle, sets every option afresh and binds a stack
 * Transfer to both callbacks, so they share the head-delivered flag and the first handler error.
 * After the transfer, a handler's error takes precedence over libcurl's result code, and
 * check_http_status separately turns a 4xx or 5xx head into an error.
 */
#include "update/http_fetch.hpp"

#include <curl/curl.h>

#include <cstring>
#include <mutex>
#include <string_view>

namespace mirelo::update {
namespace {

// Reason text only for the statuses listed; any other status gets an empty view, and
// check_http_status then prints the bare number.
std::string_view reason_phrase(long status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

AppError client_error(int code, std::string text) {
  return AppError::from(HttpClientError{code, std::move(text)});
}

// State shared by on_header and on_body for one get call; it lives on get's stack, which outlasts
// curl_easy_perform because get waits for it.
struct Transfer {
  CURL* curl = nullptr;
  const UpdaterHttp::HeadHandler* on_head = nullptr;
  const UpdaterHttp::ChunkHandler* on_chunk = nullptr;
  bool head_done = false;
  // The first error a handler returned; get returns it in place of the write error libcurl reports
  // after the callback aborts.
  std::optional<AppError> handler_error;

  // Hands the final answer's head over once; 1xx interim answers are skipped.
  bool deliver_head() {
    if (head_done) return true;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // An interim answer such as 100 Continue ends with its own blank line; returning true without
    // setting head_done lets the final answer's blank line deliver instead. Example: 100 then 200
    // gives status 100 at the first blank line (skipped) and 200 at the second.
    if (status < 200) return true;
    head_done = true;
    HttpHead head;
    head.status = status;
    curl_off_t length = -1;
    // libcurl gives -1 when no length is announced, so content_length stays empty then.
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
      head.content_length = static_cast<std::uint64_t>(length);
    }
    if (auto st = (*on_head)(head); !st) {
      handler_error = std::move(st.error());
      return false;
    }
    return true;
  }
};

// Returning fewer bytes than libcurl handed over (0 here) makes it abort the transfer;
// handler_error keeps the reason.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  // The blank line that ends a header block.
  if (line == "\r\n" || line == "\n") {
    if (!t->deliver_head()) return 0;
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // deliver_head does nothing once head_done is set, so calling it before every chunk guarantees
  // on_head ran before the first body byte.
  if (!t->deliver_head()) return CURL_WRITEFUNC_ERROR;
  // An empty piece is answered with its own size, 0, without reaching on_chunk.
  if (n == 0) return 0;
  if (auto st = (*t->on_chunk)(std::as_bytes(std::span(data, n))); !st) {
    t->handler_error = std::move(st.error());
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

}  // namespace

struct UpdaterHttp::Impl {
  CURL* curl = nullptr;
  ~Impl() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

UpdaterHttp::UpdaterHttp(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
UpdaterHttp::UpdaterHttp(UpdaterHttp&&) noexcept = default;
UpdaterHttp& UpdaterHttp::operator=(UpdaterHttp&&) noexcept = default;
UpdaterHttp::~UpdaterHttp() = default;

// call_once runs curl_global_init once per process even with concurrent calls; the stored
// init_code makes every later create report a failed initialization too.
Result<UpdaterHttp> UpdaterHttp::create() {
  static std::once_flag once;
  static CURLcode init_code = CURLE_OK;
  std::call_once(once, [] { init_code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (init_code != CURLE_OK) return fail(client_error(init_code, curl_easy_strerror(init_code)));
  auto impl = std::make_unique<Impl>();
  impl->curl = curl_easy_init();
  if (impl->curl == nullptr) return fail(client_error(CURLE_FAILED_INIT, "could not create the HTTP client"));
  return UpdaterHttp(std::move(impl));
}

Status UpdaterHttp::get(const HttpRequest& request, const HeadHandler& on_head, const ChunkHandler& on_chunk) {
  CURL* curl = impl_->curl;
  // Clears the options of an earlier request on this handle so none leak into this one.
  curl_easy_reset(curl);
  Transfer transfer;
  transfer.curl = curl;
  transfer.on_head = &on_head;
  transfer.on_chunk = &on_chunk;
  // libcurl writes its detailed failure text here; zero-filled so an unused buffer can be told
  // apart below.
  char error_buffer[CURL_ERROR_SIZE] = {0};

  curl_slist* headers = nullptr;
  for (const auto& h : request.headers) headers = curl_slist_append(headers, h.c_str());

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kUpdaterUserAgent);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_AUTOREFERER, 0L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its time-outs, since the request runs on the caller's
  // thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
  // The whole-request limit; the 15 s connect limit applies within it.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  // Keeps a proxy's CONNECT answer out of on_header so its blank line cannot deliver the head
  // early.
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  const CURLcode code = curl_easy_perform(curl);
  // The header list and the error buffer die with this call, so the reused handle must not keep
  // pointing at them.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(headers);

  // Checked before code because a handler's abort also makes perform fail, and the caller should
  // get the handler's own error.
  if (transfer.handler_error) return fail(std::move(*transfer.handler_error));
  if (code != CURLE_OK) {
    std::string text = error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
    return fail(client_error(code, fmt::format("request to {} failed: {}", request.url, text)));
  }
  // An answer without a body still reaches the head handler.
  if (!transfer.deliver_head()) return fail(std::move(*transfer.handler_error));
  return {};
}

Status check_http_status(const HttpHead& head, const std::string& url) {
  // Only 400 through 599 fail. Example: 404 gives "HTTP status 404 Not Found for <url>", while 418
  // has no reason text and gives "HTTP status 418 for <url>".
  if (head.status < 400 || head.status > 599) return {};
  const std::string_view reason = reason_phrase(head.status);
  const std::string status = reason.empty() ? fmt::format("{}", head.status) : fmt::format("{} {}", head.status, reason);
  return fail(client_error(0, fmt::format("HTTP status {} for {}", status, url)));
}

}  // namespace mirelo::update
