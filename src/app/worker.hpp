#pragma once

// The connection worker: one thread that takes the chat's requests from an
// unbounded queue, runs them concurrently on one curl multi handle and puts
// one WorkerResponse per request on the response queue, in the order the
// transfers finish. The session driver polls `response_fd()` and drains the
// responses with `try_pop_response()` on its own thread.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "api/api_client.hpp"
#include "api/api_failure.hpp"
#include "app/app_state.hpp"
#include "app/chat_records.hpp"

namespace mirelo::app {

struct WorkerResponse {
  std::string conversation_id;
  std::string kind;
  std::string argument;
  RequestLane lane = RequestLane::Foreground;
  // The reply's value (for a download {"bytes": n, "downloaded": true}), or
  // the classified failure.
  std::expected<nlohmann::json, api::ApiFailure> result;
};

inline constexpr const char* kDemoRequestNotice =
    "Demo mode · run mirelo login to connect your conversations";
inline constexpr const char* kSignedOutRequestError =
    "Sign in again with `mirelo login`. Your draft is safe.";
inline constexpr const char* kWorkerStoppedError = "Connection worker stopped. Restart Mirelo.";

class WorkerQueues;

// The session driver's end of the request queue.
class RequestSender {
 public:
  RequestSender() = default;
  explicit RequestSender(std::shared_ptr<WorkerQueues> queues) : queues_(std::move(queues)) {}
  // Hands the request over without waiting; false when the queue is closed
  // (or the sender is not connected to a worker).
  bool push(WorkerRequest request);

 private:
  std::shared_ptr<WorkerQueues> queues_;
};

// The guarded hand-over every chat operation uses: a notice in demo mode, a
// refusal (foreground) or silence (background) when signed out; otherwise the
// lane's in-flight count is raised and the request queued.
void send_worker_request(App& app, RequestSender& sender, WorkerRequest request);

// Lowers the in-flight count of the response's lane (not below zero).
void settle_in_flight(App& app, RequestLane lane);

class ConnectionWorker {
 public:
  ConnectionWorker();
  ~ConnectionWorker();  // close()
  ConnectionWorker(const ConnectionWorker&) = delete;
  ConnectionWorker& operator=(const ConnectionWorker&) = delete;

  // Starts the worker thread with its client. Call once.
  Status start(api::ApiClient client);

  RequestSender sender();

  // Readable while responses are waiting (an eventfd).
  int response_fd() const;
  std::optional<WorkerResponse> try_pop_response();

  // Closes the request queue and ends the worker: transfers still running
  // are abandoned (an unfinished download removes its partial file) and
  // their responses dropped. Safe to call more than once.
  void close();

 private:
  std::shared_ptr<WorkerQueues> queues_;
  std::thread thread_;
};

}  // namespace mirelo::app
