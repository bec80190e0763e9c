#include "app/responses.hpp"

namespace mirelo::app {

// Placeholder until the answers are merged: only the lane's count is settled.
bool apply_worker_response(App& app, WorkerResponse response) {
  settle_in_flight(app, response.lane);
  return true;
}

}  // namespace mirelo::app
