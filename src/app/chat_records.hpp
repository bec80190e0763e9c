#pragma once

// The records the chat core passes between its operations: the requests for
// the connection worker and their responses, and one readable item of the
// selected conversation. All are plain values that own all their fields.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/worker_request.hpp"

namespace mirelo::app {

// The request and response records travel through the connection worker,
// which lives in the service client below; the chat core names them here.
using api::HttpMethod;
using api::RequestLane;
using api::WorkerRequest;
using api::WorkerResponse;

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
