/*
 * Tests send_worker_request and settle_in_flight. Demo mode turns every request into a notice, and
 * a signed-out App drops background requests but refuses foreground ones with an error. Otherwise
 * each request handed to the worker raises its lane's in-flight count. A hand-over to a closed
 * worker raises nothing and sets the stopped error. settle_in_flight lowers one lane's count and
 * stops at zero.
 */
#include "app/requests.hpp"

#include <gtest/gtest.h>

#include "api/endpoints.hpp"

namespace mirelo::app {
namespace {

using api::ConnectionWorker;

// Builds a request on the chat-list endpoint's path and method, with empty conversation id and
// argument and no body. Only the lane and kind vary.
WorkerRequest request(RequestLane lane, std::string kind = "chats") {
  auto endpoint = api::endpoints::list_chats();
  return WorkerRequest{"", std::move(kind), endpoint.path, "", std::nullopt, endpoint.method, lane};
}

// A sender whose worker has gone: every hand-over that reaches it fails.
RequestSender closed_sender() {
  ConnectionWorker worker;
  RequestSender sender = worker.sender();
  worker.close();
  return sender;
}

// Because the closed sender turns any hand-over into kWorkerStoppedError, the plain demo notice
// shows that no hand-over was tried on either lane.
TEST(SendWorkerRequest, DemoModeSendsNothing) {
  App app("Ada", true);
  RequestSender sender = closed_sender();
  for (auto lane : {RequestLane::Foreground, RequestLane::Background}) send_worker_request(app, sender, request(lane));
  EXPECT_EQ(app.status, kDemoRequestNotice);
  EXPECT_FALSE(app.status_is_error);
  EXPECT_EQ(app.in_flight_foreground, 0u);
  EXPECT_EQ(app.in_flight_background, 0u);
}

// A background request is dropped without touching the status, while a foreground one sets the
// signed-out error. Neither counts as in flight.
TEST(SendWorkerRequest, SignedOutRefusesForegroundAndDropsBackground) {
  App app("Ada", false);
  app.connection_state = ConnectionState::SignInRequired;
  RequestSender sender = closed_sender();
  set_status(app, "before", false);
  send_worker_request(app, sender, request(RequestLane::Background));
  EXPECT_EQ(app.status, "before");
  send_worker_request(app, sender, request(RequestLane::Foreground));
  EXPECT_EQ(app.status, kSignedOutRequestError);
  EXPECT_TRUE(app.status_is_error);
  EXPECT_EQ(app.in_flight_foreground + app.in_flight_background, 0u);
}

// A worker that is not started still accepts requests into its queue, so each one counts on its
// lane. After close, the failed hand-over leaves the count unchanged, sets the stopped error and
// clears status_from_connection.
TEST(SendWorkerRequest, CountsPerLaneAndRestoresThemWhenTheWorkerHasGone) {
  App app("Ada", false);
  ConnectionWorker worker;  // not started: requests wait in its queue
  RequestSender sender = worker.sender();
  send_worker_request(app, sender, request(RequestLane::Foreground));
  send_worker_request(app, sender, request(RequestLane::Background));
  send_worker_request(app, sender, request(RequestLane::Background));
  EXPECT_EQ(app.in_flight_foreground, 1u);
  EXPECT_EQ(app.in_flight_background, 2u);

  worker.close();
  app.status_from_connection = true;
  send_worker_request(app, sender, request(RequestLane::Background));
  EXPECT_EQ(app.in_flight_background, 2u);
  EXPECT_EQ(app.status, kWorkerStoppedError);
  EXPECT_TRUE(app.status_is_error);
  EXPECT_FALSE(app.status_from_connection);

  settle_in_flight(app, RequestLane::Foreground);
  settle_in_flight(app, RequestLane::Foreground);
  EXPECT_EQ(app.in_flight_foreground, 0u);  // never below zero
  EXPECT_EQ(app.in_flight_background, 2u);
}

}  // namespace
}  // namespace mirelo::app
