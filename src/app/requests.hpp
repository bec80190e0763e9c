#pragma once

// Handing the chat's requests to the connection worker: the guarded
// hand-over every chat operation uses and the in-flight count of each lane.

#include "api/connection_worker.hpp"
#include "app/app_state.hpp"
#include "app/chat_records.hpp"

namespace mirelo::app {

using api::RequestSender;

inline constexpr const char* kDemoRequestNotice =
    "Demo mode · run mirelo login to connect your conversations";
inline constexpr const char* kSignedOutRequestError =
    "Sign in again with `mirelo login`. Your draft is safe.";
inline constexpr const char* kWorkerStoppedError = "Connection worker stopped. Restart Mirelo.";

// The guarded hand-over every chat operation uses: a notice in demo mode, a
// refusal (foreground) or silence (background) when signed out; otherwise the
// lane's in-flight count is raised and the request queued.
void send_worker_request(App& app, RequestSender& sender, WorkerRequest request);

// Lowers the in-flight count of the response's lane (not below zero).
void settle_in_flight(App& app, RequestLane lane);

}  // namespace mirelo::app
