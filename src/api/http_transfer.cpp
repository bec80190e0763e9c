/*
 * Turns a RequestSpec into a configured curl easy handle and interprets the result. create sets
 * the method, body, headers, limits and the body callback. curl then feeds chunks to take_chunk,
 * which at the first chunk sends the reply either to the download file (2xx with download_to set)
 * or to the in-memory body, recording a local error to abort. finish, called with curl's code from
 * perform or from the worker's multi loop, yields a local error, a transport error, a download
 * summary or the parsed reply. The destructor wipes header memory and removes an unfinished
 * download.
 */
#include "api/http_transfer.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "api/path_segment.hpp"
#include "base/output.hpp"

namespace mirelo::api {

AppError with_unreachable_context(HttpClientError cause) {
  return AppError::context("Could not reach Mirelo. Your draft is safe; try again.", std::move(cause));
}
namespace {

bool is_2xx(long status) { return status >= 200 && status <= 299; }

}  // namespace

Result<std::string> header_line(std::string_view name, std::string_view value) {
  for (unsigned char c : value) {
    // Control bytes other than tab, and DEL, are refused so a stored value cannot break the header
    // line or add another header.
    if ((c < 0x20 && c != '\t') || c == 0x7f) {
      return fail("The saved session holds a value that cannot be sent in a request header. "
                  "Run `mirelo login` again.");
    }
  }
  // curl drops a header given as "name:" with nothing after it, but sends "name;" as a header with
  // an empty value.
  if (value.empty()) return fmt::format("{};", name);
  return fmt::format("{}: {}", name, value);
}

Result<std::vector<std::string>> auth_headers(const ApiClient& client, bool always) {
  std::vector<std::string> lines;
  // With always set, both headers go out even when empty; an empty token then gives
  // "authorization: Bearer ". Otherwise an empty value leaves its header out.
  if (always || !client.token_text().empty()) {
    auto line = header_line("authorization", fmt::format("Bearer {}", client.token_text()));
    if (!line) return error_of(line);
    lines.push_back(std::move(*line));
  }
  if (always || !client.account_id.empty()) {
    auto line = header_line("x-mirelo-account", client.account_id);
    if (!line) return error_of(line);
    lines.push_back(std::move(*line));
  }
  return lines;
}

Result<std::string> checked_api_url(const ApiClient& client, std::string_view path) {
  if (auto checked = check_api_path(path); !checked) return error_of(checked);
  return client.api_url(path);
}

HttpTransfer::HttpTransfer(RequestSpec spec) : spec_(std::move(spec)) {}

Result<std::unique_ptr<HttpTransfer>> HttpTransfer::create(RequestSpec spec) {
  std::unique_ptr<HttpTransfer> t(new HttpTransfer(std::move(spec)));
  t->easy_ = curl_easy_init();
  if (t->easy_ == nullptr) return fail("The HTTP client could not be started");
  CURL* h = t->easy_;
  const RequestSpec& s = t->spec_;
  std::vector<std::string> lines = s.headers;
  // "Expect:" with no value stops curl from adding its Expect: 100-continue header.
  lines.emplace_back("Expect:");
  if (s.body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s.body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, s.body->data());
  } else if (s.method == HttpMethod::Post || s.method == HttpMethod::Put || s.method == HttpMethod::Patch) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    lines.emplace_back("Content-Type:");
  } else if (s.method == HttpMethod::Get) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  // Only POST and a GET without a body rely on curl's default method; every other case names the
  // method explicitly, including a GET that carries a body.
  if (s.method != HttpMethod::Post && !(s.method == HttpMethod::Get && !s.body)) {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, std::string(method_name(s.method)).c_str());
  }
  for (const auto& line : lines) {
    curl_slist* next = curl_slist_append(t->header_list_, line.c_str());
    // On failure the list built so far stays in header_list_ and is freed by the destructor when t
    // goes out of scope.
    if (next == nullptr) return fail("The HTTP client could not be started");
    t->header_list_ = next;
  }
  curl_easy_setopt(h, CURLOPT_URL, s.url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, t->header_list_);
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  // Keeps curl from using signals for timeouts, which matters when transfers run on a worker
  // thread.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, kRequestTimeoutMs);
  // Redirects are not followed and only http and https are allowed, so a reply cannot send the
  // request and its bearer header to another place.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t->error_buffer_);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &HttpTransfer::on_body);
  // The transfer object is both the write callback's context and the handle's private pointer, so
  // it must stay at a fixed address while curl holds the handle.
  curl_easy_setopt(h, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(h, CURLOPT_PRIVATE, t.get());
  return t;
}

HttpTransfer::~HttpTransfer() {
  discard_download();
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  // The header lines may hold the bearer token.
  for (curl_slist* item = header_list_; item != nullptr; item = item->next) {
    OPENSSL_cleanse(item->data, std::strlen(item->data));
  }
  curl_slist_free_all(header_list_);
}

std::size_t HttpTransfer::on_body(char* data, std::size_t size, std::size_t count, void* self) {
  auto* t = static_cast<HttpTransfer*>(self);
  std::size_t length = size * count;
  // Returning a count other than length makes curl abort the transfer with a write error; finish
  // then reports local_error_ instead.
  return t->take_chunk(std::string_view(data, length)) ? length : 0;
}

bool HttpTransfer::take_chunk(std::string_view chunk) {
  if (first_chunk_) {
    first_chunk_ = false;
    long status = 0;
    // The status is read once, at the first chunk, after the headers have arrived; a non-2xx reply
    // to a download is kept in memory so its error body can be read.
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    body_to_file_ = spec_.download_to.has_value() && is_2xx(status);
    if (body_to_file_) {
      if (auto opened = open_download(); !opened) {
        local_error_ = opened.error();
        return false;
      }
    } else {
      curl_off_t announced = -1;
      curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      // For an in-memory body the announced length, -1 when unknown, goes to check_announced
      // before any bytes are stored; a failure aborts the transfer.
      if (auto ok = body_.check_announced(announced); !ok) {
        local_error_ = ok.error();
        return false;
      }
    }
  }
  if (!body_to_file_) {
    if (auto ok = body_.append(chunk); !ok) {
      local_error_ = ok.error();
      return false;
    }
    return true;
  }
  // The limit is checked on the running total before writing, so the chunk that crosses
  // kDownloadLimit never reaches the file.
  downloaded_ += chunk.size();
  if (downloaded_ > kDownloadLimit) {
    local_error_ = AppError(kDownloadLimitMessage);
    return false;
  }
  if (auto written = write_all(download_.get(), chunk); !written) {
    local_error_ = written.error();
    return false;
  }
  return true;
}

Status HttpTransfer::open_download() {
  // O_EXCL refuses an existing file and O_NOFOLLOW a symlink at the final path, so a download
  // always creates a new file, with mode 0600.
  download_.reset(::open(spec_.download_to->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!download_.valid()) return fail(with_io_context(kDownloadExistsMessage, IoError::last()));
  return {};
}

void HttpTransfer::discard_download() {
  if (!download_.valid()) return;
  download_.reset();
  // Only an unfinished download is unlinked; once finish has marked it done, reset just closes it.
  if (!download_done_) ::unlink(spec_.download_to->c_str());
}

Result<nlohmann::json> HttpTransfer::finish(CURLcode code) {
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  // A local error takes precedence over curl's code, which in that case is the write error the
  // callback caused.
  if (local_error_) {
    discard_download();
    return std::unexpected(*local_error_);
  }
  if (code != CURLE_OK) {
    discard_download();
    std::string text = curl_easy_strerror(code);
    if (error_buffer_[0] != '\0') text = fmt::format("{}: {}", text, error_buffer_);
    HttpClientError error{static_cast<int>(code), std::move(text)};
    // A status of 0 means no reply arrived. Only then, and only if the spec asks for it, is the
    // error wrapped in the unreachable message.
    if (status == 0 && spec_.wrap_unreachable) return std::unexpected(with_unreachable_context(std::move(error)));
    return std::unexpected(AppError::from(std::move(error)));
  }
  if (spec_.download_to && is_2xx(status)) {
    // An empty 2xx body never calls the write callback, so the file is created here and the
    // download ends up empty.
    if (!download_.valid()) {
      if (auto opened = open_download(); !opened) return error_of(opened);
    }
    // If fsync fails, the file is removed because download_done_ is still false.
    if (::fsync(download_.get()) != 0) {
      AppError error = AppError::from(IoError::last());
      discard_download();
      return std::unexpected(std::move(error));
    }
    download_done_ = true;
    download_.reset();
    // A successful download replies with a small JSON summary instead of the body.
    return nlohmann::json{{"bytes", downloaded_}, {"downloaded", true}};
  }
  // Every other outcome, including a non-2xx reply to a download, goes through read_api_response
  // with the collected text.
  return read_api_response(status, body_.text());
}

Result<nlohmann::json> HttpTransfer::perform() { return finish(curl_easy_perform(easy_)); }

}  // namespace mirelo::api
