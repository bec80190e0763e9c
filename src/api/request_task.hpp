#pragma once

// Turning one chat request into an HTTP transfer, and its outcome into one
// response: JSON calls through the request frame, attachment uploads (a
// multipart form with one part "file") and downloads into a new file.

#include <filesystem>
#include <string>
#include <string_view>

#include "api/api_client.hpp"
#include "api/api_failure.hpp"
#include "api/http_transfer.hpp"
#include "api/worker_request.hpp"
#include "base/error.hpp"

namespace mirelo::api {

inline constexpr std::uint64_t kUploadLimit = 26'214'400;
inline constexpr const char* kUploadLimitMessage = "Terminal attachments are limited to 25 MB";
inline constexpr const char* kNotRegularFileMessage = "Only regular files can be attached";
inline constexpr const char* kTransportMessage = "Could not reach Mirelo. Your draft is safe; reconnecting…";

// Whether the request reads a local file before anything is sent.
bool is_upload(const WorkerRequest& request);

// The transfer of a JSON call or a download; uploads go through
// `read_upload_file` and `upload_spec` first.
Result<RequestSpec> request_spec(const ApiClient& client, const WorkerRequest& request);

struct UploadFile {
  std::string file_name;  // the last path component, invalid UTF-8 replaced
  std::string bytes;
};

// Refuses a path that names anything but a regular file (a FIFO, a device,
// a socket, a folder): reading one may wait for ever or never end. Looks
// with stat only, so nothing is opened or waited for; a path that cannot be
// looked at passes, and the read reports why. `/attach` asks this at once.
Status check_upload_type(const std::filesystem::path& path);

// Reads a regular file only, at most the limit plus one byte (a growing file
// cannot make it read more), and refuses a file past the limit. The type is
// checked again on the opened file, without waiting, so a path swapped for a
// FIFO after the check is refused too. Blocking on the disk only.
Result<UploadFile> read_upload_file(const std::filesystem::path& path, std::uint64_t limit = kUploadLimit);
// Its second half: the upload `name` read from `source`, opened (without
// waiting) on a path that named a regular file when it was looked at, and
// refused unless it still is one.
Result<UploadFile> read_opened_upload(int source, std::string_view name, std::uint64_t limit);

// The multipart POST of an upload to the conversation's attachments.
Result<RequestSpec> upload_spec(const ApiClient& client, std::string_view conversation_id, const UploadFile& file);

// Transport for a failure of the HTTP client, Local for anything else; an
// ApiFailure passes unchanged.
ApiFailure classify_failure(const AppError& error);

WorkerResponse make_response(const WorkerRequest& request, Result<nlohmann::json> result);

}  // namespace mirelo::api
