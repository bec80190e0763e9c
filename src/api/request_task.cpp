/*
 * Builds the RequestSpec for each kind of worker request and folds the outcome into a
 * WorkerResponse. JSON calls go through request_spec, which adds only the auth headers that are
 * set and, with a body, the JSON text and its content type. Downloads branch off to download_spec.
 * Uploads are read first by read_upload_file, whose type and size checks repeat on the opened
 * descriptor, and are then framed by upload_spec. make_response copies the request's routing
 * fields and turns any failure into an ApiFailure through classify_failure.
 */
#include "api/request_task.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include "api/endpoints.hpp"
#include "api/json_text.hpp"
#include "api/request_kinds.hpp"
#include "base/fd_read.hpp"
#include "base/text.hpp"
#include "base/unique_fd.hpp"
#include "base/uuid.hpp"

namespace mirelo::api {
namespace {

AppError with_attachment_id_context(UuidParseError cause) {
  return AppError::context("Choose an attachment ID shown in this conversation", std::move(cause));
}

std::unexpected<AppError> io_error(int err) { return std::unexpected(AppError::from(IoError::from_errno(err))); }

std::string random_boundary() { return fmt::format("mirelo-{}", random_uuid()); }

// A quoted form-data parameter value: quotation marks and line breaks escaped
// as browsers do, so a file name cannot end the header early.
std::string quoted_parameter(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      // Only these three characters are escaped; every other byte, non-ASCII included, passes
      // through unchanged.
      case '"': out += "%22"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      default: out += c;
    }
  }
  return out;
}

Status regular_file_only(const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return fail(kNotRegularFileMessage);
  return {};
}

Result<RequestSpec> download_spec(const ApiClient& client, const WorkerRequest& request) {
  // Only the first space splits the id from the destination, so the destination may itself contain
  // spaces: "ID my file.txt" gives "my file.txt".
  std::size_t space = request.path.find(' ');
  if (space == std::string::npos) return fail("Use /download ATTACHMENT_ID PATH");
  std::string attachment = request.path.substr(0, space);
  std::string destination = request.path.substr(space + 1);
  uuid_t parsed;
  // Only the 36-character text form is accepted; a shorter or longer id is refused before
  // uuid_parse is called.
  if (attachment.size() != 36 || uuid_parse(attachment.c_str(), parsed) != 0) {
    return fail(with_attachment_id_context(UuidParseError{fmt::format("invalid UUID: {:?}", attachment)}));
  }
  auto url = checked_api_url(client, endpoints::download_attachment(request.conversation_id, attachment).path);
  if (!url) return error_of(url);
  auto headers = auth_headers(client, true);
  if (!headers) return error_of(headers);
  RequestSpec spec;
  spec.method = HttpMethod::Get;
  spec.url = std::move(*url);
  spec.headers = std::move(*headers);
  // A download failure carries the HTTP client's own error, and both auth headers go out even when
  // empty.
  spec.wrap_unreachable = false;
  spec.download_to = std::filesystem::path(destination);
  return spec;
}

}  // namespace

bool is_upload(const WorkerRequest& request) { return request.kind == request_kind::kUpload; }

Result<RequestSpec> request_spec(const ApiClient& client, const WorkerRequest& request) {
  if (request.kind == request_kind::kDownload) return download_spec(client, request);
  RequestSpec spec;
  spec.method = request.method;
  auto url = checked_api_url(client, request.path);
  if (!url) return error_of(url);
  spec.url = std::move(*url);
  auto headers = auth_headers(client, false);
  if (!headers) return error_of(headers);
  spec.headers = std::move(*headers);
  if (request.body) {
    spec.body = compact_json(*request.body);
    // The content type is added only when there is a body, so bodiless calls send no content-type
    // header.
    spec.headers.emplace_back("content-type: application/json");
  }
  return spec;
}

Status check_upload_type(const std::filesystem::path& path) {
  struct stat info {};
  // A stat failure passes here; read_upload_file stats the path again and reports the errno then.
  if (::stat(path.c_str(), &info) != 0) return {};
  return regular_file_only(info);
}

Result<UploadFile> read_upload_file(const std::filesystem::path& path, std::uint64_t limit) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return io_error(errno);
  if (auto regular = regular_file_only(info); !regular) return error_of(regular);
  // The stat size is only a first check; the file can grow after it, and the bounded read below
  // catches that.
  if (static_cast<std::uint64_t>(info.st_size) > limit) return fail(kUploadLimitMessage);
  std::string name = path.filename().string();
  // A path such as "/" or "dir/.." has no usable last component and is refused.
  if (name.empty() || name == "." || name == "..") return fail("Choose a file");
  // Opened without waiting (a FIFO waits for a writer); the path may name
  // something else by now, so the read asks again.
  UniqueFd source(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!source.valid()) return io_error(errno);
  return read_opened_upload(source.get(), name, limit);
}

Result<UploadFile> read_opened_upload(int source, std::string_view name, std::uint64_t limit) {
  struct stat info {};
  if (::fstat(source, &info) != 0) return io_error(errno);
  if (auto regular = regular_file_only(info); !regular) return error_of(regular);
  // One byte past the limit tells a file that grew from one that fits.
  auto bytes = read_fd_up_to(source, limit + 1);
  if (!bytes) return error_of(bytes);
  if (bytes->size() > limit) return fail(kUploadLimitMessage);
  UploadFile file;
  file.file_name = replace_invalid_utf8(name);
  file.bytes = std::move(*bytes);
  return file;
}

Result<RequestSpec> upload_spec(const ApiClient& client, std::string_view conversation_id, const UploadFile& file) {
  auto url = checked_api_url(client, endpoints::upload_attachment(conversation_id).path);
  if (!url) return error_of(url);
  auto headers = auth_headers(client, true);
  if (!headers) return error_of(headers);
  std::string boundary = random_boundary();
  RequestSpec spec;
  spec.method = HttpMethod::Post;
  spec.url = std::move(*url);
  spec.headers = std::move(*headers);
  spec.headers.push_back(fmt::format("content-type: multipart/form-data; boundary={}", boundary));
  spec.wrap_unreachable = false;
  std::string body;
  body.reserve(file.bytes.size() + 256);
  body += fmt::format("--{}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"{}\"\r\n\r\n", boundary,
                      quoted_parameter(file.file_name));
  body += file.bytes;
  // The closing delimiter is the boundary followed by "--", ending the body after its single part.
  body += fmt::format("\r\n--{}--\r\n", boundary);
  spec.body = std::move(body);
  return spec;
}

ApiFailure classify_failure(const AppError& error) {
  if (const auto* failure = error.find<ApiFailure>()) return *failure;
  // Our own failures (limits, files) never wrap an error of the HTTP client.
  bool http_client = error.find<HttpClientError>() != nullptr;
  // Any error wrapping an HttpClientError becomes Transport with the fixed reconnecting message
  // instead of curl's text; everything else is Local with its own message, control characters
  // stripped.
  if (http_client) return {ApiFailureKind::transport(), kTransportMessage};
  return {ApiFailureKind::local(), strip_control_chars(error.message())};
}

WorkerResponse make_response(const WorkerRequest& request, Result<nlohmann::json> result) {
  // The response repeats the request's conversation id, kind, argument and lane, so the receiver
  // can match it to the request that produced it.
  WorkerResponse response{request.conversation_id, request.kind, request.argument, request.lane, {}};
  if (result) {
    response.result = std::move(*result);
  } else {
    response.result = std::unexpected(classify_failure(result.error()));
  }
  return response;
}

}  // namespace mirelo::api
