#pragma once

// The connection worker: one thread that takes the chat's requests from an
// unbounded queue, runs them concurrently on one curl multi handle and puts
// one WorkerResponse per request on the response queue, in the order the
// transfers finish. The session driver polls `response_fd()` and drains the
// responses with `try_pop_response()` on its own thread.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "api/api_client.hpp"
#include "api/worker_request.hpp"
#include "base/error.hpp"

namespace mirelo::api {

class WorkerQueues;

// The session driver's end of the request queue: hands a request over
// without waiting. A sender that reaches nothing (the default) refuses every
// request, as a closed queue does; tests give it a sink that records.
class RequestSender {
 public:
  using Sink = std::function<bool(WorkerRequest)>;

  RequestSender() = default;
  explicit RequestSender(Sink sink) : sink_(std::move(sink)) {}
  // False when the queue is closed (or the sender reaches nothing).
  bool push(WorkerRequest request) { return sink_ && sink_(std::move(request)); }

 private:
  Sink sink_;
};

class ConnectionWorker {
 public:
  ConnectionWorker();
  ~ConnectionWorker();  // close()
  ConnectionWorker(const ConnectionWorker&) = delete;
  ConnectionWorker& operator=(const ConnectionWorker&) = delete;

  // Starts the worker thread with its client. Call once.
  Status start(ApiClient client);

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

}  // namespace mirelo::api
