#pragma once

// One request of the chat for the connection worker, and the one response
// that comes back for it. Plain values that own all their fields.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/api_failure.hpp"
#include "api/http_method.hpp"

namespace mirelo::api {

// Which in-flight count a request raises: Foreground for what the user asks
// for, Background for the periodic poll.
enum class RequestLane : std::uint8_t { Foreground, Background };

struct WorkerRequest {
  // The conversation's `id` text; empty when no conversation is selected.
  std::string conversation_id;
  // The name under which the response is applied: one of api/request_kinds.hpp.
  std::string kind;
  // Relative to the API base, never starting with "/"; for "upload" the local
  // file path; for "download" "ATTACHMENT_ID PATH".
  std::string path;
  // Comes back unchanged in the response.
  std::string argument;
  std::optional<nlohmann::json> body;
  HttpMethod method = HttpMethod::Get;
  RequestLane lane = RequestLane::Foreground;

  bool operator==(const WorkerRequest&) const = default;
};

struct WorkerResponse {
  std::string conversation_id;
  std::string kind;
  std::string argument;
  RequestLane lane = RequestLane::Foreground;
  // The reply's value (for a download {"bytes": n, "downloaded": true}), or
  // the classified failure.
  std::expected<nlohmann::json, ApiFailure> result;
};

}  // namespace mirelo::api
