#pragma once

// Folding the connection worker's answers into the chat state.

#include "app/app_state.hpp"
#include "app/requests.hpp"

namespace mirelo::app {

// Applies one response: lowers its lane's in-flight count, moves the
// connection state and merges the answer. True when the screen must be
// redrawn.
bool apply_worker_response(App& app, WorkerResponse response);

}  // namespace mirelo::app
