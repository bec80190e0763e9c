#pragma once

// A signed-in chat core whose requests are recorded instead of sent: the
// base of the fixtures that drive one piece of the chat directly (commands,
// actions, overlay keys) and read what it asked the worker for.

#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "app/requests.hpp"

namespace mirelo::testing {

struct RecordingChat {
  app::App app{"Ann", false};
  std::vector<app::WorkerRequest> sent;
  app::RequestSender requests{[this](app::WorkerRequest request) {
    sent.push_back(std::move(request));
    return true;
  }};

  RecordingChat() { app.user_id = "1"; }
  RecordingChat(const RecordingChat&) = delete;
  RecordingChat& operator=(const RecordingChat&) = delete;
};

}  // namespace mirelo::testing
