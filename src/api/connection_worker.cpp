/*
 * Runs the chat's HTTP requests on one background thread. The driver pushes WorkerRequests through
 * a RequestSender into WorkerQueues, whose request eventfd wakes the WorkerLoop. The loop starts
 * each request as an HttpTransfer on a curl multi handle; an upload first goes through a helper
 * thread that reads the file and comes back through the prepared queue. Each outcome becomes a
 * WorkerResponse on the response queue, signalled by the second eventfd. close() marks the queues
 * closed, which refuses new requests and ends the loop at its next intake.
 */
#include "api/connection_worker.hpp"

#include <curl/curl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "api/http_transfer.hpp"
#include "api/request_task.hpp"
#include "base/unique_fd.hpp"

namespace mirelo::api {

// Both queues with their wake-up fds. Push and pop take the lock, so each
// eventfd is readable exactly while its queue holds something.
class WorkerQueues {
 public:
  // Both fds are non-blocking eventfd counters; if either fails to open, ok() is false and start
  // refuses to launch the thread.
  WorkerQueues()
      : request_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        response_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  bool ok() const { return request_fd_.valid() && response_fd_.valid(); }
  int request_fd() const { return request_fd_.get(); }
  int response_fd() const { return response_fd_.get(); }

  // Returns false once closed, and RequestSender::push passes that back to the driver.
  bool push_request(WorkerRequest request) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    requests_.push_back(std::move(request));
    signal(request_fd_.get());
    return true;
  }

  // An upload whose file was read on a helper thread, ready to be sent.
  void push_prepared(WorkerRequest request, Result<RequestSpec> spec) {
    std::lock_guard lock(mutex_);
    // A helper thread that finishes after close drops its result without a response.
    if (closed_) return;
    prepared_.emplace_back(std::move(request), std::move(spec));
    signal(request_fd_.get());
  }

  struct Intake {
    std::deque<WorkerRequest> requests;
    std::deque<std::pair<WorkerRequest, Result<RequestSpec>>> prepared;
    bool closed = false;
  };

  Intake take_requests() {
    std::lock_guard lock(mutex_);
    // Reading the eventfd under the lock resets its counter to zero; any push after this signals
    // again, so nothing that arrives later is missed.
    drain(request_fd_.get());
    // Takes everything queued at once, together with the closed flag, so the loop sees closure and
    // the last requests in one step.
    Intake intake{std::exchange(requests_, {}), std::exchange(prepared_, {}), closed_};
    return intake;
  }

  void push_response(WorkerResponse response) {
    std::lock_guard lock(mutex_);
    if (closed_) return;  // the session has ended: nobody reads it
    responses_.push_back(std::move(response));
    signal(response_fd_.get());
  }

  // Called on the driver's thread. The fd is drained only when the queue becomes empty, so it
  // stays readable while responses remain; a pop on an empty queue also drains any stale count.
  std::optional<WorkerResponse> pop_response() {
    std::lock_guard lock(mutex_);
    if (responses_.empty()) {
      drain(response_fd_.get());
      return std::nullopt;
    }
    WorkerResponse response = std::move(responses_.front());
    responses_.pop_front();
    if (responses_.empty()) drain(response_fd_.get());
    return response;
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // Signalling the request fd wakes the loop from curl_multi_poll so it sees closed_ without
    // waiting out the timeout.
    signal(request_fd_.get());
  }

 private:
  static void signal(int fd) {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
  }
  static void drain(int fd) {
    std::uint64_t value = 0;
    [[maybe_unused]] ssize_t n = ::read(fd, &value, sizeof value);
  }

  std::mutex mutex_;
  UniqueFd request_fd_;
  UniqueFd response_fd_;
  std::deque<WorkerRequest> requests_;
  std::deque<std::pair<WorkerRequest, Result<RequestSpec>>> prepared_;
  std::deque<WorkerResponse> responses_;
  bool closed_ = false;
};

namespace {

// The worker thread's loop: start what arrives, hand back what finishes.
class WorkerLoop {
 public:
  WorkerLoop(ApiClient client, std::shared_ptr<WorkerQueues> queues)
      : client_(std::move(client)), queues_(std::move(queues)), multi_(curl_multi_init()) {}

  ~WorkerLoop() {
    // Transfers still running are abandoned; a download removes its file.
    for (auto& [easy, entry] : running_) curl_multi_remove_handle(multi_, easy);
    running_.clear();
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
  }

  void run() {
    while (true) {
      auto intake = queues_->take_requests();
      // Returns as soon as closure is seen. Requests taken in that same intake are never started,
      // and the destructor abandons the transfers still running.
      if (intake.closed) return;
      for (auto& request : intake.requests) start(std::move(request));
      for (auto& [request, spec] : intake.prepared) start_transfer(std::move(request), std::move(spec));
      int still_running = 0;
      // Drives every running transfer as far as it can go without blocking.
      if (multi_ != nullptr) curl_multi_perform(multi_, &still_running);
      collect_finished();
      curl_waitfd wake{queues_->request_fd(), CURL_WAIT_POLLIN, 0};
      if (multi_ != nullptr) {
        // Waits up to 1000 ms for socket activity or the request eventfd, so new requests and
        // close() cut the wait short.
        curl_multi_poll(multi_, &wake, 1, 1000, nullptr);
      }
    }
  }

 private:
  struct Running {
    WorkerRequest request;
    std::unique_ptr<HttpTransfer> transfer;
  };

  void respond(const WorkerRequest& request, Result<nlohmann::json> result) {
    queues_->push_response(make_response(request, std::move(result)));
  }

  void start(WorkerRequest request) {
    if (is_upload(request)) {
      // The file is read on a thread of its own (it may be slow, or a FIFO);
      // the ready form comes back through the request queue's intake.
      std::thread([queues = queues_, client = client_, request = std::move(request)]() mutable {
        auto file = read_upload_file(std::filesystem::path(request.path));
        Result<RequestSpec> spec =
            file ? upload_spec(client, request.conversation_id, *file) : error_of(file);
        queues->push_prepared(std::move(request), std::move(spec));
      }).detach();
      return;
    }
    start_transfer(request, request_spec(client_, request));
  }

  void start_transfer(WorkerRequest request, Result<RequestSpec> spec) {
    // A failure before the transfer is running is answered at once, so such a request still gets
    // its response.
    if (!spec) return respond(request, error_of(spec));
    auto transfer = HttpTransfer::create(std::move(*spec));
    if (!transfer) return respond(request, error_of(transfer));
    if (multi_ == nullptr || curl_multi_add_handle(multi_, (*transfer)->handle()) != CURLM_OK) {
      return respond(request, fail("The HTTP client could not be started"));
    }
    CURL* easy = (*transfer)->handle();
    // The easy handle keys the map so collect_finished can find the transfer from curl's done
    // message.
    running_.emplace(easy, Running{std::move(request), std::move(*transfer)});
  }

  void collect_finished() {
    int left = 0;
    // Only CURLMSG_DONE messages are handled; handles not in running_ are skipped.
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      CURLcode code = message->data.result;
      auto it = running_.find(easy);
      if (it == running_.end()) continue;
      // The handle leaves the multi handle before the Running entry, and with it the HttpTransfer,
      // is destroyed at the end of this iteration.
      curl_multi_remove_handle(multi_, easy);
      Running entry = std::move(it->second);
      running_.erase(it);
      respond(entry.request, entry.transfer->finish(code));
    }
  }

  ApiClient client_;
  std::shared_ptr<WorkerQueues> queues_;
  CURLM* multi_;
  std::map<CURL*, Running> running_;
};

}  // namespace

ConnectionWorker::ConnectionWorker() : queues_(std::make_shared<WorkerQueues>()) {}

ConnectionWorker::~ConnectionWorker() { close(); }

Status ConnectionWorker::start(ApiClient client) {
  if (!queues_->ok()) return fail(AppError::from(IoError::last()));
  if (thread_.joinable()) return fail("The connection worker is already running");
  if (auto ready = init_http_library(); !ready) return error_of(ready);
  // The thread owns its ApiClient copy and a share of the queues; the WorkerLoop and its multi
  // handle exist only on that thread.
  thread_ = std::thread([client = std::move(client), queues = queues_]() mutable {
    WorkerLoop loop(std::move(client), std::move(queues));
    loop.run();
  });
  return {};
}

RequestSender ConnectionWorker::sender() {
  // Each sender holds its own share of the queues, so it stays usable after the worker is gone,
  // refusing every request once closed.
  return RequestSender([queues = queues_](WorkerRequest request) { return queues->push_request(std::move(request)); });
}

int ConnectionWorker::response_fd() const { return queues_->response_fd(); }

std::optional<WorkerResponse> ConnectionWorker::try_pop_response() { return queues_->pop_response(); }

void ConnectionWorker::close() {
  // Closing before joining lets the loop wake and return; a second call finds the thread not
  // joinable and only marks the queues closed again.
  queues_->close();
  if (thread_.joinable()) thread_.join();
}

}  // namespace mirelo::api
