#pragma once

// The two records the chat core passes between its operations: one request
// for the connection worker, and one readable item of the selected
// conversation. Both are plain values that own all their fields.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/http_method.hpp"

namespace mirelo::app {

// Which in-flight count a request raises: Foreground for what the user asks
// for, Background for the periodic poll.
enum class RequestLane : std::uint8_t { Foreground, Background };

using api::HttpMethod;

struct WorkerRequest {
  // The conversation's `id` text; empty when no conversation is selected.
  std::string conversation_id;
  // The name under which the response is applied ("chats", "send", ...).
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

// One message or private assistant answer of the selected conversation,
// prepared for reading, drawing and actions.
struct ReadableItem {
  // A message: its numeric id in decimal ("42"); an answer: "ai:" + its id.
  std::string id;
  std::string sender;      // cleaned sender label
  std::string text;        // cleaned text, or a fixed substitute
  std::string created_at;  // local RFC 3339, or the service's text unchanged
  std::optional<std::string> question;  // a private answer's prompt
  nlohmann::json raw;                    // copy of the whole record
  bool is_private = false;               // a private assistant answer

  bool operator==(const ReadableItem&) const = default;
};

}  // namespace mirelo::app
