#include "app/poll.hpp"

namespace mirelo::app {

namespace {

void send_get(App& app, RequestSender& requests, std::string kind, std::string path,
              RequestLane lane) {
  WorkerRequest request;
  request.conversation_id = app.selected_conversation_id();
  request.kind = std::move(kind);
  request.path = std::move(path);
  request.method = HttpMethod::Get;
  request.lane = lane;
  send_worker_request(app, requests, std::move(request));
}

}  // namespace

void request_for_selected_conversation(App& app, RequestSender& requests, std::string kind,
                                       std::string path) {
  send_get(app, requests, std::move(kind), std::move(path), RequestLane::Foreground);
}

void background_request_for_selected_conversation(App& app, RequestSender& requests,
                                                  std::string kind, std::string path) {
  send_get(app, requests, std::move(kind), std::move(path), RequestLane::Background);
}

// Placeholders until the poll cycle and paging are built.
void poll_selected_conversation(App&, RequestSender&) {}
void request_older_messages(App&, RequestSender&) {}

}  // namespace mirelo::app
