/*
 * Hands chat requests to the connection worker and counts, per lane, those still awaiting an
 * answer; settle_in_flight lowers a count once the response arrives.
 */
#include "app/requests.hpp"

namespace mirelo::app {

namespace {

std::size_t& in_flight(App& app, RequestLane lane) {
  return lane == RequestLane::Foreground ? app.in_flight_foreground : app.in_flight_background;
}

}  // namespace

void send_worker_request(App& app, RequestSender& sender, WorkerRequest request) {
  if (app.demo) {
    set_status(app, kDemoRequestNotice, false);
    return;
  }
  if (app.connection_state == ConnectionState::SignInRequired) {
    if (request.lane == RequestLane::Foreground) set_status(app, kSignedOutRequestError, true);
    return;
  }
  RequestLane lane = request.lane;
  // The count is raised before the push so that a refused push can undo it through the same
  // floor-at-zero path.
  ++in_flight(app, lane);
  if (!sender.push(std::move(request))) {
    settle_in_flight(app, lane);
    set_status(app, kWorkerStoppedError, true);
    app.status_from_connection = false;
  }
}

void settle_in_flight(App& app, RequestLane lane) {
  std::size_t& count = in_flight(app, lane);
  if (count > 0) --count;
}

}  // namespace mirelo::app
